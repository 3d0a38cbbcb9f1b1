// This week's and last week's count of crossings-off: every attempt counts,
// finished or continued, by its local date in the workspace's zone.
import { addDays, localDate, weekStart } from './dates';
import { attemptsOf, weekStartsOnOf, type Attempt, type WorkspaceDocument } from './records';

export interface WeekScores {
  weekScore: number;
  previousWeekScore: number;
}

/** The attempt's local date, or null for a time that cannot be read (damaged legacy data). */
function dayOf(at: string, zone: string): string | null {
  if (typeof at !== 'string' || !Number.isFinite(Date.parse(at))) return null;
  return localDate(at, zone);
}

/** "YYYY-MM-DDT…Z": a UTC time whose first ten characters are its UTC date. */
function isUtcIso(at: unknown): at is string {
  return (
    typeof at === 'string' &&
    at.length >= 20 &&
    at.charCodeAt(4) === 45 &&
    at.charCodeAt(7) === 45 &&
    at.charCodeAt(10) === 84 &&
    at.charCodeAt(at.length - 1) === 90
  );
}

/** One task's counts for one week and zone, kept while its attempts array is the same. */
interface TaskCounts {
  key: string;
  length: number;
  week: number;
  previous: number;
}

// Keyed on the attempts array itself: the reducer shares unchanged tasks (and so their attempts)
// between documents, so an action that touches no attempts recounts nothing.
const countsByAttempts = new WeakMap<readonly Attempt[], TaskCounts>();

/**
 * Sets weekScore and previousWeekScore of `doc` (in place) for the week that
 * contains `now` (an ISO time: the wall clock, passed in) and returns them.
 */
export function recomputeWeekScores(doc: WorkspaceDocument, now: string): WeekScores {
  const zone = doc.timezone;
  const week = weekStart(localDate(now, zone), weekStartsOnOf(doc));
  const key = `${zone}\u0000${week}`;
  let count: ((attempts: readonly Attempt[]) => TaskCounts) | undefined;
  let weekScore = 0;
  let previousWeekScore = 0;
  for (const task of doc.tasks) {
    const attempts = attemptsOf(task);
    if (attempts.length === 0) continue;
    let counts = countsByAttempts.get(attempts);
    if (!counts || counts.key !== key || counts.length !== attempts.length) {
      count ??= weekCounter(zone, week, key);
      counts = count(attempts);
      countsByAttempts.set(attempts, counts);
    }
    weekScore += counts.week;
    previousWeekScore += counts.previous;
  }
  doc.weekScore = weekScore;
  doc.previousWeekScore = previousWeekScore;
  return { weekScore, previousWeekScore };
}

/** Counts one task's attempts in the week starting `week` and the week before it. */
function weekCounter(zone: string, week: string, key: string): (attempts: readonly Attempt[]) => TaskCounts {
  const next = addDays(week, 7);
  const previous = addDays(week, -7);
  // Zone offsets stay within a day of UTC, so an attempt's local date is its UTC
  // date, the day before or the day after. Only attempts within a day of a week
  // boundary need the (costly) conversion; the others are settled by their UTC date.
  const earliest = addDays(previous, -1);
  const lastSurePrevious = addDays(week, -2);
  const lastSureCurrent = addDays(next, -2);
  return (attempts) => {
    let inWeek = 0;
    let inPrevious = 0;
    for (const attempt of attempts) {
      const at = attempt.at;
      if (isUtcIso(at)) {
        const utcDay = at.slice(0, 10);
        if (utcDay < earliest || utcDay > next) continue;
        if (utcDay > previous && utcDay <= lastSurePrevious) {
          inPrevious++;
          continue;
        }
        if (utcDay > week && utcDay <= lastSureCurrent) {
          inWeek++;
          continue;
        }
      }
      const day = dayOf(at, zone);
      if (day === null) continue;
      if (day >= week && day < next) inWeek++;
      else if (day >= previous && day < week) inPrevious++;
    }
    return { key, length: attempts.length, week: inWeek, previous: inPrevious };
  };
}
