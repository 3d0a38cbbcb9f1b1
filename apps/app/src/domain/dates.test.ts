import { describe, expect, it } from 'vitest';
import {
  addDays,
  ageAriaLabel,
  ageLabel,
  civilFromDays,
  dateOfDayNumber,
  dayNumber,
  daySeparatorLabel,
  daysBetween,
  daysFromCivil,
  daysSince,
  formatMinutes,
  formatShortDuration,
  isKnownTimeZone,
  isValidDate,
  localDate,
  localNoon,
  quarterKey,
  shiftPeriod,
  weekRangeLabel,
  weekStart,
  weekdayOf,
} from './dates';

describe('localDate', () => {
  it.each([
    ['Pacific/Kiritimati', '2025-01-02'], // UTC+14
    ['Pacific/Pago_Pago', '2024-12-31'], // UTC-11
    ['UTC', '2025-01-01'],
  ])('the same instant falls on a different day in %s', (zone, date) => {
    expect(localDate('2025-01-01T10:30:00.000Z', zone)).toBe(date);
  });

  it.each([
    ['23:30 UTC, seven hours ahead', '2025-06-30T23:30:00.000Z', 'Asia/Bangkok', '2025-07-01'],
    ['the last millisecond before New York midnight', '2025-03-09T04:59:59.999Z', 'America/New_York', '2025-03-08'],
    ['New York midnight on the day clocks go forward', '2025-03-09T05:00:00.000Z', 'America/New_York', '2025-03-09'],
    ['a half-hour zone just after midnight', '2025-01-01T18:30:00.000Z', 'Asia/Kolkata', '2025-01-02'],
    ['a quarter-hour zone just before midnight', '2025-01-01T18:14:59.000Z', 'Asia/Kathmandu', '2025-01-01'],
  ])('%s', (_name, time, zone, date) => {
    expect(localDate(time, zone)).toBe(date);
  });

  it('takes ISO texts, Dates and milliseconds alike', () => {
    const ms = Date.parse('2025-01-01T10:30:00.000Z');
    expect([localDate(ms, 'Pacific/Kiritimati'), localDate(new Date(ms), 'Pacific/Kiritimati')]).toEqual([
      '2025-01-02',
      '2025-01-02',
    ]);
  });

  it('stays right while more zones are used than it caches', () => {
    const zones = Intl.supportedValuesOf('timeZone').slice(0, 40);
    const instant = '2025-05-05T12:00:00.000Z';
    const first = zones.map((zone) => localDate(instant, zone));
    const again = zones.map((zone) => localDate(instant, zone));
    expect(again).toEqual(first);
    expect(localDate(instant, 'Pacific/Kiritimati')).toBe('2025-05-06');
  });

  it('refuses an unknown zone with the platform error and an invalid time', () => {
    expect(() => localDate('2025-01-01T00:00:00.000Z', 'Mars/Olympus')).toThrow(RangeError);
    expect(() => localDate('not a time', 'UTC')).toThrow(RangeError);
    expect(isKnownTimeZone('Mars/Olympus')).toBe(false);
    expect(isKnownTimeZone('')).toBe(false);
    expect(isKnownTimeZone('Europe/Berlin')).toBe(true);
  });
});

describe('calendar arithmetic', () => {
  it('day numbers agree with the platform calendar from 1900 to 2100', () => {
    const start = Date.UTC(1900, 0, 1);
    const mismatches: string[] = [];
    for (let n = 0; n < 73_050; n++) {
      const iso = new Date(start + n * 86_400_000).toISOString().slice(0, 10);
      const days = daysFromCivil(Number(iso.slice(0, 4)), Number(iso.slice(5, 7)), Number(iso.slice(8, 10)));
      if (dateOfDayNumber(days) !== iso || days * 86_400_000 !== start + n * 86_400_000) mismatches.push(iso);
    }
    expect(mismatches).toEqual([]);
    expect(civilFromDays(dayNumber('9998-12-31'))).toEqual({ year: 9998, month: 12, day: 31 });
  });

  it.each([
    ['2024-02-28', 1, '2024-02-29'],
    ['2024-02-29', 1, '2024-03-01'],
    ['2023-02-28', 1, '2023-03-01'],
    ['2025-01-01', -1, '2024-12-31'],
    ['1900-03-01', -1, '1900-02-28'], // 1900 is not a leap year
    ['2000-02-28', 1, '2000-02-29'], // 2000 is
    ['2025-01-01', 365, '2026-01-01'],
  ])('%s plus %i days is %s', (date, n, expected) => {
    expect(addDays(date, n)).toBe(expected);
    expect(daysBetween(date, expected)).toBe(n);
  });

  it.each([
    ['1970-01-01', 4],
    ['2025-01-06', 1],
    ['2025-01-12', 0],
    ['1900-01-01', 1],
  ])('%s is weekday %i', (date, weekday) => {
    expect(weekdayOf(date)).toBe(weekday);
  });
});

describe('weekStart', () => {
  // 2025-01-08 is a Wednesday.
  it.each([
    [0, '2025-01-05'],
    [1, '2025-01-06'],
    [2, '2025-01-07'],
    [3, '2025-01-08'],
    [4, '2025-01-02'],
    [5, '2025-01-03'],
    [6, '2025-01-04'],
  ])('weeks starting on day %i begin on %s', (weekStartsOn, expected) => {
    expect(weekStart('2025-01-08', weekStartsOn)).toBe(expected);
  });

  it('defaults to Monday and crosses a year boundary', () => {
    expect(weekStart('2025-01-01')).toBe('2024-12-30');
    expect(weekStart('2025-01-05')).toBe('2024-12-30');
    expect(weekStart('2025-01-06')).toBe('2025-01-06');
  });

  it.each([
    ['2025-01-08', 1, /^Jan 6\s*–\s*12$/],
    ['2025-01-29', 1, /^Jan 27\s*–\s*Feb 2$/],
    ['2025-01-08', 0, /^Jan 5\s*–\s*11$/],
  ])('the range of the week of %s (start %i) reads in English', (date, weekStartsOn, pattern) => {
    expect(weekRangeLabel(date, weekStartsOn)).toMatch(pattern);
  });
});

describe('periods', () => {
  it.each([
    ['2025-01-01', '2025-Q1'],
    ['2025-03-31', '2025-Q1'],
    ['2025-04-01', '2025-Q2'],
    ['2025-09-30', '2025-Q3'],
    ['2025-12-31', '2025-Q4'],
  ])('%s is in %s', (date, key) => {
    expect(quarterKey(date)).toBe(key);
  });

  it.each([
    ['2025-01-08', 'week', 1, '2025-01-15'],
    ['2025-01-08', 'week', -2, '2024-12-25'],
    ['2025-01-31', 'month', 1, '2025-02-01'],
    ['2025-01-31', 'month', -1, '2024-12-01'],
    ['2025-03-15', 'month', -15, '2023-12-01'],
    ['2025-11-15', 'quarter', 1, '2026-02-01'],
    ['2025-02-10', 'quarter', -1, '2024-11-01'],
  ] as const)('%s moved by %s x %i is %s', (date, period, n, expected) => {
    expect(shiftPeriod(date, period, n)).toBe(expected);
  });

  it('local noon is 12:00 on the device on that date', () => {
    const noon = localNoon('2025-03-30');
    expect([noon.getFullYear(), noon.getMonth(), noon.getDate(), noon.getHours(), noon.getMinutes()]).toEqual([
      2025, 2, 30, 12, 0,
    ]);
  });
});

describe('isValidDate', () => {
  it.each([
    ['1900-01-01', true],
    ['9998-12-31', true],
    ['2024-02-29', true],
    ['1899-12-31', false],
    ['9999-01-01', false],
    ['2025-02-29', false],
    ['2025-04-31', false],
    ['2025-13-01', false],
    ['2025-00-10', false],
    ['2025-01-00', false],
    ['2025-1-01', false],
    ['2025-01-01T00:00', false],
    [' 2025-01-01', false],
    ['２０２５-01-01', false], // full-width digits
    ['', false],
    [20250101, false],
    [null, false],
  ])('%j → %s', (text, valid) => {
    expect(isValidDate(text)).toBe(valid);
  });
});

describe('ages and day labels', () => {
  const now = '2025-03-20T10:00:00.000Z';

  it.each([
    ['2025-03-20T01:00:00.000Z', 0, 'TODAY', 'Written today'],
    ['2025-03-19T23:00:00.000Z', 1, '1D', 'Written 1 day ago'],
    ['2025-03-07T12:00:00.000Z', 13, '13D', 'Written 13 days ago'],
    ['2025-03-06T12:00:00.000Z', 14, '2W', 'Written 2 weeks ago'],
    ['2025-02-28T12:00:00.000Z', 20, '2W', 'Written 2 weeks ago'],
    ['2025-02-27T12:00:00.000Z', 21, '3W', 'Written 3 weeks ago'],
    ['2025-03-25T12:00:00.000Z', 0, 'TODAY', 'Written today'], // a future time never goes negative
  ])('written %s: %i days, %s', (time, days, label, aria) => {
    expect(daysSince(time, 'UTC', now)).toBe(days);
    expect(ageLabel(time, 'UTC', now)).toBe(label);
    expect(ageAriaLabel(label)).toBe(aria);
  });

  it.each([
    ['1W', 'Written 1 week ago'],
    ['5D', 'Written 5 days ago'],
  ])('spoken form of %s', (label, aria) => {
    expect(ageAriaLabel(label)).toBe(aria);
  });

  it('counts days in the given zone', () => {
    // 23:00 UTC on the 19th is already the 20th in Tokyo: today there, one day in UTC.
    expect(ageLabel('2025-03-19T23:00:00.000Z', 'Asia/Tokyo', now)).toBe('TODAY');
    expect(ageLabel('2025-03-19T23:00:00.000Z', 'UTC', now)).toBe('1D');
  });

  it.each([
    ['2025-01-08T15:00:00.000Z', 'UTC', '2025-01-08T20:00:00.000Z', 'TODAY'],
    ['2025-01-07T15:00:00.000Z', 'UTC', '2025-01-08T20:00:00.000Z', 'YESTERDAY'],
    ['2025-01-06T15:00:00.000Z', 'UTC', '2025-01-08T20:00:00.000Z', 'MON, JAN 6'],
    // In Auckland the first instant is already the 9th, so it is yesterday relative to the 10th.
    ['2025-01-08T15:00:00.000Z', 'Pacific/Auckland', '2025-01-09T20:00:00.000Z', 'YESTERDAY'],
    ['2024-12-31T15:00:00.000Z', 'Pacific/Auckland', '2025-01-09T20:00:00.000Z', 'WED, JAN 1'],
  ])('separator of %s in %s at %s', (time, zone, at, label) => {
    expect(daySeparatorLabel(time, zone, at)).toBe(label);
  });
});

describe('durations', () => {
  it.each([
    [0, '0 min'],
    [59, '59 min'],
    [60, '1 h'],
    [61, '1 h 1 min'],
    [135, '2 h 15 min'],
    [600, '10 h'],
  ])('%i minutes read %s', (minutes, text) => {
    expect(formatMinutes(minutes)).toBe(text);
  });

  it.each([
    [0, ''],
    [29, ''],
    [30, '1m'],
    [59 * 60 + 29, '59m'],
    [59 * 60 + 30, '1h'],
    [90 * 60, '1.5h'],
    [123 * 60, '2.1h'],
    [-120, ''],
  ])('%i seconds read %j', (seconds, text) => {
    expect(formatShortDuration(seconds)).toBe(text);
  });
});
