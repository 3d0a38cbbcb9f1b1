// Wording and arithmetic of the results screen, kept apart from the components so each
// rule can be checked on its own.
import {
  formatMinutes,
  formatShortDuration,
  localDate,
  type CrossedOffEntry,
  type LocalDate,
  type PeriodStats,
  type PeriodTotals,
  type StatsPeriod,
} from '@/domain';

export const PERIODS: readonly StatsPeriod[] = ['week', 'month', 'quarter'];

const PLURALS: Record<StatsPeriod, string> = { week: 'weeks', month: 'months', quarter: 'quarters' };

/** "Week", "Month", "Quarter". */
export function periodTitle(period: StatsPeriod): string {
  return period.charAt(0).toUpperCase() + period.slice(1);
}

export function periodPlural(period: StatsPeriod): string {
  return PLURALS[period];
}

/** The day the shown period is found from: the address's date, else today where the workspace is. */
export function referenceDate(searchDate: string | undefined, now: Date, zone: string): LocalDate {
  return searchDate ?? localDate(now, zone);
}

/** "2026-03-02 — 2026-03-08". */
export function rangeCaption(totals: Pick<PeriodTotals, 'start' | 'end'>): string {
  return `${totals.start} — ${totals.end}`;
}

/** The line beside the score: a beaten score, the score to match, or a fresh start. */
export function scoreSentence(total: number, previousTotal: number, period: StatsPeriod): string {
  if (total > previousTotal) {
    const beat = previousTotal > 0 ? `You beat last ${period}’s ${previousTotal}. ` : '';
    return `${beat}Your score to beat next ${period} is ${total}.`;
  }
  if (total > 0) return `Last ${period}: ${previousTotal}. Every task you finish or work on counts.`;
  return 'A fresh start. Your first crossed-off task starts the score.';
}

export function newBestBadge(total: number, previousTotal: number): string {
  return `NEW BEST · +${total - previousTotal}`;
}

/** Whole minutes of focus, written "45 min" or "1 h 5 min". */
export function minutesText(seconds: number): string {
  return formatMinutes(Math.round(seconds / 60));
}

/** What a screen reader hears for the chart: every period with its three figures. */
export function chartDescription(history: readonly PeriodStats[]): string {
  return history
    .map(
      (entry) =>
        `${entry.label}: ${entry.finished} finished, ${entry.workedOn} worked on, ${minutesText(entry.focusSeconds)} worked`,
    )
    .join(', ');
}

/** The value the tallest bar stands for: the largest finished or worked-on count, at least 1. */
export function chartScale(history: readonly PeriodStats[]): number {
  return history.reduce((largest, entry) => Math.max(largest, entry.finished, entry.workedOn), 1);
}

/** A bar's height as a percentage of its column: the tallest bar fills 80 %. */
export function barPercent(value: number, scale: number): number {
  return (value / scale) * 80;
}

/** The focus line under a chart column; empty under a minute. */
export function columnDuration(focusSeconds: number): string {
  return formatShortDuration(focusSeconds);
}

/** A time-worked bar's length as a percentage of the largest entry. */
export function sharePercent(seconds: number, largest: number): number {
  return largest > 0 ? (seconds / largest) * 100 : 0;
}

export interface CrossedOffRow {
  entry: CrossedOffEntry;
  /** The local day written before the row, when it differs from the previous row's. */
  day?: LocalDate;
}

/** The crossed-off entries in order, each carrying its local day where a new day begins. */
export function crossedOffRows(entries: readonly CrossedOffEntry[], zone: string): CrossedOffRow[] {
  let previous: LocalDate | undefined;
  return entries.map((entry) => {
    const day = localDate(entry.event.completedAt, zone);
    const row: CrossedOffRow = day === previous ? { entry } : { entry, day };
    previous = day;
    return row;
  });
}
