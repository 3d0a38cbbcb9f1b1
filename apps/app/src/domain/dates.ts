// Local calendar dates (YYYY-MM-DD, compared as texts) and the labels built on
// them. Calendar arithmetic is done on whole day numbers, never on the device's
// clock or zone, so every device computes the same dates; only `localDate` and
// the labels consult a time zone, through Intl, with cached formatters.
import { deviceTimeZone } from './records';
import type { IsoTime, LocalDate } from './records';

export const MIN_DATE: LocalDate = '1900-01-01';
export const MAX_DATE: LocalDate = '9998-12-31';

/** A moment: an ISO time text, a Date, or milliseconds since the epoch. */
export type Instant = IsoTime | Date | number;

function toMillis(time: Instant): number {
  if (typeof time === 'number') return time;
  if (time instanceof Date) return time.getTime();
  return Date.parse(time);
}

// ---------------------------------------------------------------------------
// Day numbers: days since 1970-01-01 in the proleptic Gregorian calendar.

export interface DateParts {
  year: number;
  month: number; // 1..12
  day: number; // 1..31
}

/** Days since 1970-01-01 of a civil date (valid for any year). */
export function daysFromCivil(year: number, month: number, day: number): number {
  const y = month <= 2 ? year - 1 : year;
  const era = Math.floor(y / 400);
  const yoe = y - era * 400;
  const mp = (month + 9) % 12;
  const doy = Math.floor((153 * mp + 2) / 5) + day - 1;
  const doe = yoe * 365 + Math.floor(yoe / 4) - Math.floor(yoe / 100) + doy;
  return era * 146097 + doe - 719468;
}

/** The civil date of a day number. */
export function civilFromDays(days: number): DateParts {
  const z = days + 719468;
  const era = Math.floor(z / 146097);
  const doe = z - era * 146097;
  const yoe = Math.floor((doe - Math.floor(doe / 1460) + Math.floor(doe / 36524) - Math.floor(doe / 146096)) / 365);
  const doy = doe - (365 * yoe + Math.floor(yoe / 4) - Math.floor(yoe / 100));
  const mp = Math.floor((5 * doy + 2) / 153);
  const day = doy - Math.floor((153 * mp + 2) / 5) + 1;
  const month = mp < 10 ? mp + 3 : mp - 9;
  return { year: yoe + era * 400 + (month <= 2 ? 1 : 0), month, day };
}

export function isLeapYear(year: number): boolean {
  return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
}

export function daysInMonth(year: number, month: number): number {
  if (month === 2) return isLeapYear(year) ? 29 : 28;
  return month === 4 || month === 6 || month === 9 || month === 11 ? 30 : 31;
}

const pad2 = (n: number): string => (n < 10 ? `0${n}` : String(n));

export function formatDateParts(year: number, month: number, day: number): LocalDate {
  return `${String(year).padStart(4, '0')}-${pad2(month)}-${pad2(day)}`;
}

/** Reads the fields of a YYYY-MM-DD text (no validation: see `isValidDate`). */
export function dateParts(date: LocalDate): DateParts {
  return { year: Number(date.slice(0, 4)), month: Number(date.slice(5, 7)), day: Number(date.slice(8, 10)) };
}

export function dayNumber(date: LocalDate): number {
  const { year, month, day } = dateParts(date);
  return daysFromCivil(year, month, day);
}

export function dateOfDayNumber(days: number): LocalDate {
  const { year, month, day } = civilFromDays(days);
  return formatDateParts(year, month, day);
}

/** Day of the week of a date: 0 = Sunday .. 6 = Saturday. */
export function weekdayOf(date: LocalDate): number {
  // 1970-01-01 was a Thursday.
  return (((dayNumber(date) + 4) % 7) + 7) % 7;
}

/** The date at 12:00 UTC, the reference instant for date-only formatting. */
export function utcNoon(date: LocalDate): Date {
  return new Date(dayNumber(date) * 86_400_000 + 43_200_000);
}

// ---------------------------------------------------------------------------
// Validation

const DATE_SHAPE = /^[0-9]{4}-[0-9]{2}-[0-9]{2}$/;

/** A real calendar date of the form YYYY-MM-DD between 1900-01-01 and 9998-12-31. */
export function isValidDate(text: unknown): text is LocalDate {
  if (typeof text !== 'string' || !DATE_SHAPE.test(text)) return false;
  if (text < MIN_DATE || text > MAX_DATE) return false;
  const { month, day } = dateParts(text);
  return dateOfDayNumber(dayNumber(text)) === text && month >= 1 && day >= 1;
}

// ---------------------------------------------------------------------------
// Local dates in a zone

interface ZoneEntry {
  format: Intl.DateTimeFormat;
  // Instants already converted: the same attempt times are dated on every replay.
  memo: Map<number, LocalDate>;
}

const MAX_CACHED_ZONES = 16;
const MAX_MEMO_PER_ZONE = 8192;
const zoneCache = new Map<string, ZoneEntry>();

function zoneEntry(zone: string): ZoneEntry {
  let entry = zoneCache.get(zone);
  if (!entry) {
    // Throws the platform's RangeError for an unknown zone, before caching.
    const format = new Intl.DateTimeFormat('en-US', {
      timeZone: zone,
      year: 'numeric',
      month: '2-digit',
      day: '2-digit',
    });
    if (zoneCache.size >= MAX_CACHED_ZONES) {
      // Maps iterate in insertion order: drop the one cached first.
      const first = zoneCache.keys().next();
      if (!first.done) zoneCache.delete(first.value);
    }
    entry = { format, memo: new Map() };
    zoneCache.set(zone, entry);
  }
  return entry;
}

/** Whether the platform's date formatting knows the IANA zone name. */
export function isKnownTimeZone(zone: string): boolean {
  if (typeof zone !== 'string' || zone.length === 0) return false;
  try {
    zoneEntry(zone);
    return true;
  } catch {
    return false;
  }
}

/**
 * The calendar date of the instant in the zone (the device's zone when not
 * given). An unknown zone throws the platform's error.
 */
export function localDate(time: Instant, zone: string = deviceTimeZone()): LocalDate {
  const ms = toMillis(time);
  if (!Number.isFinite(ms)) throw new RangeError('Invalid time value');
  const entry = zoneEntry(zone);
  const known = entry.memo.get(ms);
  if (known !== undefined) return known;
  let year = '';
  let month = '';
  let day = '';
  for (const part of entry.format.formatToParts(ms)) {
    if (part.type === 'year') year = part.value;
    else if (part.type === 'month') month = part.value;
    else if (part.type === 'day') day = part.value;
  }
  const result = `${year.padStart(4, '0')}-${month}-${day}`;
  if (entry.memo.size >= MAX_MEMO_PER_ZONE) entry.memo.clear();
  entry.memo.set(ms, result);
  return result;
}

// ---------------------------------------------------------------------------
// Weeks, periods and day arithmetic

export function addDays(date: LocalDate, n: number): LocalDate {
  return dateOfDayNumber(dayNumber(date) + n);
}

/** Whole calendar days from one date to another (negative when `to` is earlier). */
export function daysBetween(from: LocalDate, to: LocalDate): number {
  return dayNumber(to) - dayNumber(from);
}

/** The latest day on or before the date whose weekday is weekStartsOn (0 = Sunday). */
export function weekStart(date: LocalDate, weekStartsOn: number = 1): LocalDate {
  const back = (((weekdayOf(date) - weekStartsOn) % 7) + 7) % 7;
  return addDays(date, -back);
}

const rangeFormat = new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric', timeZone: 'UTC' });

/** The week's range in English, such as "Jan 6 – 12". */
export function weekRangeLabel(date: LocalDate, weekStartsOn: number = 1): string {
  const first = weekStart(date, weekStartsOn);
  return rangeFormat.formatRange(utcNoon(first), utcNoon(addDays(first, 6)));
}

/** 12:00 device-local time on the date. */
export function localNoon(date: LocalDate): Date {
  const { year, month, day } = dateParts(date);
  const result = new Date(2000, 0, 1, 12, 0, 0, 0);
  result.setFullYear(year, month - 1, day);
  return result;
}

/** YYYY-Qn of the date's quarter. */
export function quarterKey(date: LocalDate): string {
  const { month } = dateParts(date);
  return `${date.slice(0, 4)}-Q${Math.ceil(month / 3)}`;
}

/** YYYY-MM of the date's month. */
export function monthKey(date: LocalDate): string {
  return date.slice(0, 7);
}

export type ShiftablePeriod = 'week' | 'month' | 'quarter';

/** A week later by n weeks, or day 1 of the month n months (quarters: 3n months) away. */
export function shiftPeriod(date: LocalDate, period: ShiftablePeriod, n: number): LocalDate {
  if (period === 'week') return addDays(date, 7 * n);
  const { year, month } = dateParts(date);
  const index = year * 12 + (month - 1) + (period === 'quarter' ? 3 * n : n);
  return formatDateParts(Math.floor(index / 12), (((index % 12) + 12) % 12) + 1, 1);
}

// ---------------------------------------------------------------------------
// Ages and day labels

/** Calendar days from the time's local date to now's local date in the zone, at least 0. */
export function daysSince(time: Instant, zone: string, now: Instant): number {
  return Math.max(0, daysBetween(localDate(time, zone), localDate(now, zone)));
}

/** "TODAY", "<n>D" below two weeks, else "<weeks>W". */
export function ageLabel(time: Instant, zone: string, now: Instant): string {
  const n = daysSince(time, zone, now);
  if (n === 0) return 'TODAY';
  if (n < 14) return `${n}D`;
  return `${Math.floor(n / 7)}W`;
}

/** The spoken form of an age label: "Written today", "Written 3 days ago", "Written 1 week ago". */
export function ageAriaLabel(label: string): string {
  const match = /[0-9]+/.exec(label);
  if (!match) return 'Written today';
  const count = Number(match[0]);
  const unit = label.endsWith('W') ? ' week' : ' day';
  return `Written ${match[0]}${unit}${count === 1 ? '' : 's'} ago`;
}

const separatorFormats = new Map<string, Intl.DateTimeFormat>();

function separatorFormat(zone: string): Intl.DateTimeFormat {
  let format = separatorFormats.get(zone);
  if (!format) {
    format = new Intl.DateTimeFormat('en-US', { weekday: 'short', month: 'short', day: 'numeric', timeZone: zone });
    if (separatorFormats.size >= MAX_CACHED_ZONES) {
      const first = separatorFormats.keys().next();
      if (!first.done) separatorFormats.delete(first.value);
    }
    separatorFormats.set(zone, format);
  }
  return format;
}

/** "TODAY", "YESTERDAY", or the date such as "WED, JAN 8". */
export function daySeparatorLabel(time: Instant, zone: string, now: Instant): string {
  const day = localDate(time, zone);
  const today = localDate(now, zone);
  if (day === today) return 'TODAY';
  if (day === addDays(today, -1)) return 'YESTERDAY';
  return separatorFormat(zone).format(toMillis(time)).toUpperCase();
}

// ---------------------------------------------------------------------------
// Durations

/** "45 min", "2 h", "1 h 5 min". */
export function formatMinutes(minutes: number): string {
  if (minutes < 60) return `${minutes} min`;
  const hours = Math.floor(minutes / 60);
  const rest = minutes - hours * 60;
  return rest === 0 ? `${hours} h` : `${hours} h ${rest} min`;
}

/** "" below a minute, "25m" below an hour, else hours to one decimal such as "1.5h". */
export function formatShortDuration(seconds: number): string {
  const minutes = Math.round(seconds / 60);
  if (!(minutes >= 1)) return '';
  if (minutes < 60) return `${minutes}m`;
  return `${Math.round(minutes / 6) / 10}h`;
}
