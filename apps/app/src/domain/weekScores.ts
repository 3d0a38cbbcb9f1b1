// This week's and last week's count of crossings-off: every attempt counts,
// finished or continued, by its local date in the workspace's zone.
import { addDays, localDate, weekStart } from './dates';
import { attemptsOf, weekStartsOnOf, type WorkspaceDocument } from './records';

export interface WeekScores {
  weekScore: number;
  previousWeekScore: number;
}

// Zone offsets stay within a day of UTC, so an attempt whose UTC date is more
// than a day outside the fortnight cannot fall in it: only the attempts near
// the window need the (costly) local-date conversion.
const isoUtc = /^\d{4}-\d{2}-\d{2}T[^Z]*Z$/;

/** The attempt's local date, or null for a time that cannot be read (damaged legacy data). */
function dayOf(at: string, zone: string): string | null {
  if (typeof at !== 'string' || !Number.isFinite(Date.parse(at))) return null;
  return localDate(at, zone);
}

/**
 * Sets weekScore and previousWeekScore of `doc` (in place) for the week that
 * contains `now` (an ISO time: the wall clock, passed in) and returns them.
 */
export function recomputeWeekScores(doc: WorkspaceDocument, now: string): WeekScores {
  const zone = doc.timezone;
  const week = weekStart(localDate(now, zone), weekStartsOnOf(doc));
  const next = addDays(week, 7);
  const previous = addDays(week, -7);
  const earliest = addDays(previous, -1);
  const latest = next;
  let weekScore = 0;
  let previousWeekScore = 0;
  for (const task of doc.tasks) {
    for (const attempt of attemptsOf(task)) {
      const at = attempt.at;
      if (typeof at === 'string' && isoUtc.test(at)) {
        const utcDay = at.slice(0, 10);
        if (utcDay < earliest || utcDay > latest) continue;
      }
      const day = dayOf(at, zone);
      if (day === null) continue;
      if (day >= week && day < next) weekScore++;
      else if (day >= previous && day < week) previousWeekScore++;
    }
  }
  doc.weekScore = weekScore;
  doc.previousWeekScore = previousWeekScore;
  return { weekScore, previousWeekScore };
}
