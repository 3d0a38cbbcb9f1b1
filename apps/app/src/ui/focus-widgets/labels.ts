import type { TaskTotals } from '@/domain';

/** Where a task that needs more work comes back in the pass. */
export function comesBackLabel(looped: boolean, n: number): string {
  if (!looped) return 'End of the list';
  if (n < 1) return 'Back next';
  return n === 1 ? `After ${n} task` : `After ${n} tasks`;
}

export function crossMarksLabel(count: number): string {
  return count === 1 ? `Crossed off ${count} time` : `Crossed off ${count} times`;
}

/** A big number and its caption; false counts as absent, like 0. */
export type Stat = readonly [value: number | false, label: string];

export function totalsStats(totals: TaskTotals): Stat[] {
  const stats: Stat[] = [];
  if (totals.days > 0) stats.push([totals.days, totals.days === 1 ? 'day on the list' : 'days on the list']);
  if (totals.times > 1) stats.push([totals.times, 'times worked on']);
  if (totals.minutes > 0) {
    if (totals.minutes < 60) stats.push([totals.minutes, totals.minutes === 1 ? 'minute' : 'minutes']);
    // One decimal place of hours.
    else stats.push([Math.round(totals.minutes / 6) / 10, 'hours']);
  }
  return stats;
}
