// Results statistics: pure functions of the document, its zone and a given now.
// Every attempt counts, finished or worked on; attempts fall into periods by the
// local date of their time, focus intervals into days by the date of their start.
import { attemptEvents, type AttemptEvent } from './attempts';
import {
  addDays,
  dateParts,
  daysBetween,
  daysInMonth,
  daysSince,
  formatDateParts,
  localDate,
  quarterKey,
  utcNoon,
  weekStart,
} from './dates';
import { currentInterval, focusedTaskId, passElapsedSeconds } from './pass';
import { isSharedPass } from './passTerms';
import {
  attemptsOf,
  lastAttempt,
  weekStartsOnOf,
  type FocusInterval,
  type IsoTime,
  type LocalDate,
  type Task,
  type WorkspaceDocument,
} from './records';

export type StatsPeriod = 'week' | 'month' | 'quarter';

/** Counts of one period. */
export interface PeriodStats {
  start: LocalDate;
  label: string;
  finished: number;
  workedOn: number;
  total: number;
  focusSeconds: number;
}

/** The shown period with its neighbours: the results screen's figures. */
export interface PeriodTotals extends PeriodStats {
  end: LocalDate;
  period: StatsPeriod;
  /** Total of the period before. */
  previousTotal: number;
  /** Above zero and above every earlier period that had any attempt. */
  newBest: boolean;
  /** Eight periods, oldest first; the last is this one. */
  history: PeriodStats[];
}

export interface TimeWorkedEntry {
  task: Task;
  seconds: number;
}

export interface CrossedOffEntry {
  event: AttemptEvent;
  /** The task with the attempt's title in place of its own. */
  task: Task;
}

export interface FollowUpChain {
  days: number;
  size: number;
}

export interface SessionStats {
  crossedOff: number;
  done: number;
}

export interface TaskTotals {
  title: string;
  days: number;
  times: number;
  minutes: number;
}

/** Fewer focus seconds than this in a period do not make a time-worked row. */
export const MIN_TIME_WORKED_SECONDS = 30;

// ---------------------------------------------------------------------------
// Periods

function monthsLater(date: LocalDate, months: number): LocalDate {
  const { year, month, day } = dateParts(date);
  const index = year * 12 + (month - 1) + months;
  const y = Math.floor(index / 12);
  const m = index - y * 12 + 1;
  return formatDateParts(y, m, Math.min(day, daysInMonth(y, m)));
}

/** First day of the week, month or quarter containing the date. */
export function periodStart(date: LocalDate, period: StatsPeriod, weekStartsOn: number = 1): LocalDate {
  switch (period) {
    case 'week':
      return weekStart(date, weekStartsOn);
    case 'month':
      return `${date.slice(0, 7)}-01`;
    case 'quarter': {
      const { year, month } = dateParts(date);
      return formatDateParts(year, Math.floor((month - 1) / 3) * 3 + 1, 1);
    }
    default: {
      const unknown: never = period;
      throw new RangeError(`Unknown period ${String(unknown)}`);
    }
  }
}

/** The start moved by n weeks, months or quarters. */
export function addPeriods(start: LocalDate, period: StatsPeriod, n: number): LocalDate {
  switch (period) {
    case 'week':
      return addDays(start, 7 * n);
    case 'month':
      return monthsLater(start, n);
    case 'quarter':
      return monthsLater(start, 3 * n);
    default: {
      const unknown: never = period;
      throw new RangeError(`Unknown period ${String(unknown)}`);
    }
  }
}

const monthLabelFormat = new Intl.DateTimeFormat('en-US', { month: 'short', year: '2-digit', timeZone: 'UTC' });

/** "MM-DD" of a week's first day, "Jan 25" for a month, "2025-Q1" for a quarter. */
export function periodLabel(start: LocalDate, period: StatsPeriod): string {
  if (period === 'week') return start.slice(5);
  if (period === 'quarter') return quarterKey(start);
  return monthLabelFormat.format(utcNoon(start));
}

// ---------------------------------------------------------------------------
// Attempts and focus intervals by local date

function readable(time: unknown): time is IsoTime {
  return typeof time === 'string' && Number.isFinite(Date.parse(time));
}

/** The local date of a time in the zone, or null for a time that cannot be read (damaged data). */
function dayOf(time: unknown, zone: string): LocalDate | null {
  return readable(time) ? localDate(time, zone) : null;
}

/** Every attempt of the document as an event, task by task in list order. */
export function attemptEventsOf(document: Pick<WorkspaceDocument, 'tasks'>): AttemptEvent[] {
  return attemptEvents(document.tasks);
}

/** The day an interval counts on (the local date of its start) and its whole seconds. */
export function intervalDay(interval: FocusInterval, zone: string): { day: LocalDate; seconds: number } {
  const ms = Date.parse(interval.endedAt) - Date.parse(interval.startedAt);
  // A reversed or unreadable interval adds nothing rather than taking time away.
  const seconds = Number.isFinite(ms) && ms > 0 ? Math.floor(ms / 1000) : 0;
  return { day: localDate(interval.startedAt, zone), seconds };
}

/**
 * The task's stored focus intervals and, when now is given and the task is
 * the focused task of a shared pass, the running one.
 */
export function focusIntervalsOf(document: WorkspaceDocument, task: Task, now?: IsoTime): FocusInterval[] {
  const intervals = [...(task.focusIntervals ?? [])];
  const pass = document.pass;
  if (now !== undefined && pass && isSharedPass(pass) && focusedTaskId(pass) === task.id) {
    const running = currentInterval(pass, now);
    if (running) intervals.push(running);
  }
  return intervals;
}

function forEachIntervalDay(
  document: WorkspaceDocument,
  task: Task,
  now: IsoTime | undefined,
  visit: (day: LocalDate, seconds: number) => void,
): void {
  for (const interval of focusIntervalsOf(document, task, now)) {
    if (!readable(interval.startedAt)) continue;
    const { day, seconds } = intervalDay(interval, document.timezone);
    visit(day, seconds);
  }
}

/** Local day -> focus seconds of every task, the running interval included. */
export function focusSecondsByDay(document: WorkspaceDocument, now: IsoTime): Map<LocalDate, number> {
  const byDay = new Map<LocalDate, number>();
  for (const task of document.tasks) {
    forEachIntervalDay(document, task, now, (day, seconds) => byDay.set(day, (byDay.get(day) ?? 0) + seconds));
  }
  return byDay;
}

/** Tasks with at least 30 focus seconds in the period containing the date, most first. */
export function timeWorkedPerTask(
  document: WorkspaceDocument,
  period: StatsPeriod,
  date: LocalDate,
  now: IsoTime,
): TimeWorkedEntry[] {
  const start = periodStart(date, period, weekStartsOnOf(document));
  const end = addPeriods(start, period, 1);
  const entries: TimeWorkedEntry[] = [];
  for (const task of document.tasks) {
    let seconds = 0;
    forEachIntervalDay(document, task, now, (day, s) => {
      if (day >= start && day < end) seconds += s;
    });
    if (seconds >= MIN_TIME_WORKED_SECONDS) entries.push({ task, seconds });
  }
  // Sort is stable: equal sums keep list order.
  return entries.sort((a, b) => b.seconds - a.seconds);
}

// ---------------------------------------------------------------------------
// Period totals

interface Tally {
  finished: number;
  workedOn: number;
  focusSeconds: number;
}

/** Figures of the period containing the date, the period before, the last eight and whether it is a best. */
export function periodTotals(
  document: WorkspaceDocument,
  period: StatsPeriod,
  date: LocalDate,
  now: IsoTime,
): PeriodTotals {
  const startsOn = weekStartsOnOf(document);
  const zone = document.timezone;
  // Every figure is per period start, so attempts and days are grouped once.
  const tallies = new Map<LocalDate, Tally>();
  const tally = (day: LocalDate): Tally => {
    const key = periodStart(day, period, startsOn);
    let entry = tallies.get(key);
    if (!entry) tallies.set(key, (entry = { finished: 0, workedOn: 0, focusSeconds: 0 }));
    return entry;
  };
  for (const task of document.tasks) {
    for (const attempt of attemptsOf(task)) {
      const day = dayOf(attempt.at, zone);
      if (day === null) continue;
      if (attempt.outcome === 'continued') tally(day).workedOn++;
      else tally(day).finished++;
    }
  }
  for (const [day, seconds] of focusSecondsByDay(document, now)) tally(day).focusSeconds += seconds;

  const statsOf = (start: LocalDate): PeriodStats => {
    const t = tallies.get(start);
    const finished = t?.finished ?? 0;
    const workedOn = t?.workedOn ?? 0;
    return {
      start,
      label: periodLabel(start, period),
      finished,
      workedOn,
      total: finished + workedOn,
      focusSeconds: t?.focusSeconds ?? 0,
    };
  };

  const start = periodStart(date, period, startsOn);
  const current = statsOf(start);
  let bestEarlier = 0;
  for (const [s, t] of tallies) {
    if (s < start) bestEarlier = Math.max(bestEarlier, t.finished + t.workedOn);
  }
  const history: PeriodStats[] = [];
  for (let k = -7; k <= 0; k++) history.push(k === 0 ? current : statsOf(addPeriods(start, period, k)));
  return {
    ...current,
    period,
    end: addDays(addPeriods(start, period, 1), -1),
    previousTotal: statsOf(addPeriods(start, period, -1)).total,
    newBest: current.total > 0 && current.total > bestEarlier,
    history,
  };
}

// ---------------------------------------------------------------------------
// List and focus figures

/** Task id -> number of attempts, for the tasks with at least one continued attempt. */
export function workedOnCounts(document: Pick<WorkspaceDocument, 'tasks'>): Map<string, number> {
  const counts = new Map<string, number>();
  for (const task of document.tasks) {
    const attempts = attemptsOf(task);
    if (attempts.some((a) => a.outcome === 'continued')) counts.set(task.id, attempts.length);
  }
  return counts;
}

function timeValue(time: unknown): number {
  return typeof time === 'string' ? Date.parse(time) : Number.NaN;
}

/**
 * Task id -> {days, size} of its follow-up chain: the tasks that trace back to
 * one root through their origins, counting each continued attempt as one more
 * step. Chains of one step are left out.
 */
export function followUpChains(document: WorkspaceDocument, now: IsoTime): Map<string, FollowUpChain> {
  // Only a task that names an origin, is named as one, or continued an attempt can be in a chain of
  // two or more. On a long list these are few, and walking every task made this the largest part
  // of a list render.
  const named = new Set<string>();
  for (const task of document.tasks) if (task.origin) named.add(task.origin.taskId);
  const linked = document.tasks.filter(
    (task) => task.origin || named.has(task.id) || attemptsOf(task).some((a) => a.outcome === 'continued'),
  );
  const byId = new Map(linked.map((task) => [task.id, task]));
  const rootOf = new Map<string, string>();
  for (const task of linked) {
    if (rootOf.has(task.id)) continue;
    const walk = [task];
    const met = new Set([task.id]);
    let root: string | undefined;
    let current = task;
    for (;;) {
      const nextId = current.origin?.taskId;
      if (nextId === undefined || met.has(nextId)) break;
      const next = byId.get(nextId);
      if (!next) break;
      const known = rootOf.get(nextId);
      if (known !== undefined) {
        root = known;
        break;
      }
      walk.push(next);
      met.add(nextId);
      current = next;
    }
    const resolved = root ?? current.id;
    for (const t of walk) rootOf.set(t.id, resolved);
  }

  const groups = new Map<string, Task[]>();
  for (const task of linked) {
    const root = rootOf.get(task.id)!;
    const group = groups.get(root);
    if (group) group.push(task);
    else groups.set(root, [task]);
  }

  const chains = new Map<string, FollowUpChain>();
  const zone = document.timezone;
  for (const group of groups.values()) {
    let continued = 0;
    for (const task of group) continued += attemptsOf(task).filter((a) => a.outcome === 'continued').length;
    const size = group.length + continued;
    if (size < 2) continue;
    let first = Number.POSITIVE_INFINITY;
    for (const task of group) {
      const t = timeValue(task.firstWritten ?? task.createdAt);
      if (t < first) first = t;
    }
    let last: number;
    if (group.every((task) => task.completed)) {
      last = first;
      for (const task of group) {
        for (const attempt of attemptsOf(task)) {
          const t = timeValue(attempt.at);
          if (t > last) last = t;
        }
      }
    } else {
      last = timeValue(now);
    }
    const days =
      Number.isFinite(first) && Number.isFinite(last)
        ? Math.max(0, daysBetween(localDate(first, zone), localDate(last, zone)))
        : 0;
    for (const task of group) chains.set(task.id, { days, size });
  }
  return chains;
}

/**
 * The week's list, in list order: open tasks, tasks finished before attempts
 * were recorded, and tasks last crossed off in the current week or later.
 */
export function thisWeeksList(document: WorkspaceDocument, now: IsoTime): Task[] {
  const week = weekStart(localDate(now, document.timezone), weekStartsOnOf(document));
  return document.tasks.filter((task) => {
    if (!task.completed) return true;
    const last = lastAttempt(task);
    if (!last) return true;
    const day = dayOf(last.at, document.timezone);
    return day !== null && day >= week;
  });
}

/** One entry per attempt in the period containing the date: newest first, equal times by event id. */
export function crossedOffEvents(document: WorkspaceDocument, period: StatsPeriod, date: LocalDate): CrossedOffEntry[] {
  const start = periodStart(date, period, weekStartsOnOf(document));
  const end = addPeriods(start, period, 1);
  const entries: CrossedOffEntry[] = [];
  for (const task of document.tasks) {
    for (const attempt of attemptsOf(task)) {
      const day = dayOf(attempt.at, document.timezone);
      if (day === null || day < start || day >= end) continue;
      entries.push({
        event: {
          id: attempt.id,
          taskId: task.id,
          passId: attempt.passId ?? null,
          completedAt: attempt.at,
          workedOn: attempt.outcome === 'continued',
        },
        task: { ...task, title: attempt.title },
      });
    }
  }
  return entries.sort((a, b) => {
    const at = a.event.completedAt;
    const bt = b.event.completedAt;
    if (at !== bt) return at > bt ? -1 : 1;
    return a.event.id < b.event.id ? -1 : a.event.id > b.event.id ? 1 : 0;
  });
}

/** Crossings-off of the last finished pass; null when it crossed nothing off. */
export function sessionStats(document: WorkspaceDocument): SessionStats | null {
  let latest: { id: string; at: number } | null = null;
  for (const entry of document.passHistory) {
    if (!entry.finishedAt) continue;
    const at = timeValue(entry.finishedAt);
    if (Number.isNaN(at)) continue;
    // Among equal times the later entry in the list wins.
    if (!latest || at >= latest.at) latest = { id: entry.id, at };
  }
  if (!latest) return null;
  let crossedOff = 0;
  let done = 0;
  for (const task of document.tasks) {
    for (const attempt of attemptsOf(task)) {
      if (attempt.passId !== latest.id) continue;
      crossedOff++;
      if (attempt.outcome === 'done') done++;
    }
  }
  return crossedOff === 0 ? null : { crossedOff, done };
}

/**
 * The focus screen's figures for one task: days since first written, times
 * crossed off and minutes of focus (the running pass's time while the task has
 * been crossed off at most once).
 */
export function taskTotals(
  document: WorkspaceDocument,
  taskId: string,
  now: IsoTime,
  nowMs: number = Date.parse(now),
): TaskTotals | null {
  const task = document.tasks.find((t) => t.id === taskId);
  if (!task) return null;
  const times = attemptsOf(task).length;
  const passSeconds =
    times <= 1 && Number.isFinite(nowMs) ? passElapsedSeconds(document.pass, new Date(nowMs).toISOString()) : 0;
  const written = task.firstWritten ?? task.createdAt;
  return {
    title: task.title,
    days: readable(written) ? daysSince(written, document.timezone, now) : 0,
    times,
    minutes: Math.round(Math.max(task.focusSeconds ?? 0, passSeconds) / 60),
  };
}

/** Worth a line on the focus screen: written before today or crossed off more than once. */
export function totalsWorthShowing(totals: TaskTotals): boolean {
  return totals.days > 0 || totals.times > 1;
}
