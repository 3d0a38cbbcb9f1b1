// Repeat rules: occurrence dates, the window around a date, the next arrivals,
// the rule's English text and the deterministic id of a landed occurrence.
import { DomainError } from './records';
import type { LocalDate, RepeatFrequency, RepeatRule } from './records';
import {
  MAX_DATE,
  dateOfDayNumber,
  dateParts,
  dayNumber,
  daysInMonth,
  formatDateParts,
  isValidDate,
  utcNoon,
} from './dates';

export const invalidRuleMessage = 'Choose a valid date and repeat interval between 1 and 99';

/** Where a rule that runs past the last valid year stops. */
export const BEYOND_LAST_DATE: LocalDate = '9999-12-31';

export const repeatFrequencies: readonly RepeatFrequency[] = Object.freeze([
  'once',
  'day',
  'week',
  'month',
  'quarter',
  'year',
]);

const lastValidDay = dayNumber(MAX_DATE);

const monthsPerStep: Partial<Record<RepeatFrequency, number>> = { month: 1, quarter: 3, year: 12 };

export function validateRepeatRule(rule: RepeatRule): RepeatRule {
  const ok =
    rule !== null &&
    typeof rule === 'object' &&
    isValidDate(rule.firstDate) &&
    repeatFrequencies.includes(rule.frequency) &&
    Number.isInteger(rule.interval) &&
    rule.interval >= 1 &&
    rule.interval <= 99;
  if (!ok) throw new DomainError(invalidRuleMessage);
  return rule;
}

/**
 * The k-th occurrence (k = 0 is firstDate). Month-based rules keep firstDate's
 * day of the month, or the month's last day when it is shorter, without
 * carrying a shortened day into later months.
 */
export function ruleDate(rule: RepeatRule, k: number): LocalDate {
  const steps = k * rule.interval;
  switch (rule.frequency) {
    case 'once':
      return rule.firstDate;
    case 'day':
    case 'week': {
      const days = dayNumber(rule.firstDate) + steps * (rule.frequency === 'week' ? 7 : 1);
      return days > lastValidDay ? BEYOND_LAST_DATE : dateOfDayNumber(days);
    }
    case 'month':
    case 'quarter':
    case 'year': {
      const { year, month, day } = dateParts(rule.firstDate);
      const index = year * 12 + (month - 1) + steps * monthsPerStep[rule.frequency]!;
      const targetYear = Math.floor(index / 12);
      if (targetYear > 9998) return BEYOND_LAST_DATE;
      const targetMonth = index - targetYear * 12 + 1;
      return formatDateParts(targetYear, targetMonth, Math.min(day, daysInMonth(targetYear, targetMonth)));
    }
    default: {
      const unknown: never = rule.frequency;
      throw new DomainError(`${invalidRuleMessage} (${String(unknown)})`);
    }
  }
}

export interface RuleWindow {
  /** The last occurrence on or before the date (firstDate when the date comes before it). */
  latest: LocalDate;
  /** The occurrence after latest. */
  next: LocalDate;
}

/** The occurrences around a date. */
export function ruleWindow(rule: RepeatRule, date: LocalDate): RuleWindow {
  if (rule.frequency === 'once') return { latest: rule.firstDate, next: rule.firstDate };
  let elapsed: number;
  if (rule.frequency === 'day' || rule.frequency === 'week') {
    const days = dayNumber(date) - dayNumber(rule.firstDate);
    elapsed = rule.frequency === 'week' ? days / 7 : days;
  } else {
    const from = dateParts(rule.firstDate);
    const to = dateParts(date);
    elapsed = ((to.year - from.year) * 12 + (to.month - from.month)) / monthsPerStep[rule.frequency]!;
  }
  let a = Math.max(0, Math.floor(elapsed / rule.interval));
  if (a > 0 && ruleDate(rule, a) > date) a -= 1;
  return { latest: ruleDate(rule, a), next: ruleDate(rule, a + 1) };
}

/** The dates the coming-up screen previews: once, its date; otherwise four. */
export function nextFourArrivals(rule: RepeatRule, from: LocalDate = rule.firstDate): LocalDate[] {
  validateRepeatRule(rule);
  if (rule.frequency === 'once') return [rule.firstDate];
  const dates = [from];
  for (let i = 0; i < 3; i++) dates.push(ruleWindow(rule, dates[i]!).next);
  return dates;
}

const HEX_TAIL = /^[0-9a-fA-F]{12}$/;
const MASK_48 = (1n << 48n) - 1n;

/**
 * The id of occurrence k of a schedule: the id's last 12 hexadecimal digits
 * XOR k, so every device and every replay lands the same task. The XOR is done
 * in BigInt because the tail is 48 bits wide.
 */
export function occurrenceTaskId(scheduleId: string, k: number): string {
  const tail = scheduleId.slice(-12);
  if (!HEX_TAIL.test(tail)) {
    // Ids made elsewhere need not end in hex digits; keep the id deterministic and distinct.
    return `${scheduleId}:${k}`;
  }
  const mixed = (BigInt(`0x${tail}`) ^ BigInt(Math.trunc(k))) & MASK_48;
  return scheduleId.slice(0, -12) + mixed.toString(16).padStart(12, '0');
}

const weekdayLong = new Intl.DateTimeFormat('en-US', { weekday: 'long', timeZone: 'UTC' });
const monthDayShort = new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric', timeZone: 'UTC' });

/** "Once", "Every day", "Every 3 days", "Every week on Monday", "Every 2 months on day 15", "Every year on Feb 29". */
export function ruleText(rule: RepeatRule): string {
  const { frequency, interval } = rule;
  if (frequency === 'once') return 'Once';
  if (frequency === 'day') return interval === 1 ? 'Every day' : `Every ${interval} days`;
  const count = interval === 1 ? '' : `${interval} `;
  const word = interval === 1 ? frequency : `${frequency}s`;
  let on: string;
  if (frequency === 'week') on = weekdayLong.format(utcNoon(rule.firstDate));
  else if (frequency === 'year') on = monthDayShort.format(utcNoon(rule.firstDate));
  else on = `day ${dateParts(rule.firstDate).day}`;
  return `Every ${count}${word} on ${on}`;
}
