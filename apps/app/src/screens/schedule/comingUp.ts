// The coming-up screen's order and groups: every active schedule by the date it
// next arrives, under "Waiting to arrive", "This week", "Next week" or its month.
import {
  addDays,
  nextArrival,
  utcNoon,
  weekStart,
  weekStartsOnOf,
  type LocalDate,
  type Schedule,
  type WorkspaceDocument,
} from '@/domain';

const monthYear = new Intl.DateTimeFormat('en-US', { month: 'long', year: 'numeric', timeZone: 'UTC' });

/** The heading a schedule arriving on `date` stands under; `nextWeekStart` is the first day of next week. */
export function comingUpGroupLabel(date: LocalDate, today: LocalDate, nextWeekStart: LocalDate): string {
  if (date < today) return 'Waiting to arrive';
  if (date < nextWeekStart) return 'This week';
  if (date < addDays(nextWeekStart, 7)) return 'Next week';
  return monthYear.format(utcNoon(date));
}

export interface ComingUpEntry {
  schedule: Schedule;
  arrival: LocalDate;
  group: string;
  /** The entry opens a new group: its heading stands before it. */
  firstOfGroup: boolean;
}

function compareText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** The active schedules in arrival order (then by id), each with its group. */
export function comingUpSchedules(workspace: WorkspaceDocument, today: LocalDate): ComingUpEntry[] {
  const nextWeekStart = addDays(weekStart(today, weekStartsOnOf(workspace)), 7);
  const entries = (workspace.schedules ?? [])
    .filter((schedule) => schedule.state === 'active')
    .map((schedule) => ({ schedule, arrival: nextArrival(schedule, workspace, today) }))
    .sort((a, b) => compareText(a.arrival, b.arrival) || compareText(a.schedule.id, b.schedule.id));
  let previous: string | undefined;
  return entries.map(({ schedule, arrival }) => {
    const group = comingUpGroupLabel(arrival, today, nextWeekStart);
    const firstOfGroup = group !== previous;
    previous = group;
    return { schedule, arrival, group, firstOfGroup };
  });
}
