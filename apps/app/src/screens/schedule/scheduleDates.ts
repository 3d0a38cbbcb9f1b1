// Date helpers the schedule editor, the list screen and the coming-up screen share.
// Every date is a local YYYY-MM-DD text; labels are formatted at 12:00 UTC so the
// device's zone never shifts the day.
import { addDays, shiftPeriod, utcNoon, weekdayOf, type LocalDate } from '@/domain';

export { addDays };

const shortDate = new Intl.DateTimeFormat('en-GB', {
  weekday: 'short',
  day: 'numeric',
  month: 'short',
  timeZone: 'UTC',
});

/** Weekday, day number and month in the British short form, such as "Tue 6 Jan". */
export function shortDateLabel(date: LocalDate): string {
  return shortDate.format(utcNoon(date));
}

export interface QuickPick {
  label: 'Tomorrow' | 'This weekend' | 'Next week' | 'Next month';
  date: LocalDate;
}

/** Days until the next given weekday, a full week when it is today's. */
function daysUntil(weekday: number, today: LocalDate): number {
  const days = (weekday - weekdayOf(today) + 7) % 7;
  return days === 0 ? 7 : days;
}

/** The one-tap dates of a once schedule, in the order they are offered. */
export function quickPicks(today: LocalDate, weekStartsOn = 1): QuickPick[] {
  return [
    { label: 'Tomorrow', date: addDays(today, 1) },
    { label: 'This weekend', date: addDays(today, daysUntil(6, today)) },
    { label: 'Next week', date: addDays(today, daysUntil(weekStartsOn, today)) },
    { label: 'Next month', date: shiftPeriod(today, 'month', 1) },
  ];
}
