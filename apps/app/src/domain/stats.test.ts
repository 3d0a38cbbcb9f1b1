import { afterEach, describe, expect, it, vi } from 'vitest';
import { defaultFocusSettings } from './policies';
import { Harness, deepFreeze, task, workspace } from './reducer.testkit';
import type { Attempt, FocusInterval, Pass, Task } from './records';
import {
  addPeriods,
  crossedOffEvents,
  focusSecondsByDay,
  followUpChains,
  periodStart,
  periodTotals,
  sessionStats,
  taskTotals,
  thisWeeksList,
  timeWorkedPerTask,
  totalsWorthShowing,
  workedOnCounts,
  type StatsPeriod,
} from './stats';
import { recomputeWeekScores } from './weekScores';

const attempt = (
  id: string,
  at: string,
  outcome: Attempt['outcome'] = 'done',
  title = `step ${id}`,
  passId: string | null = null,
): Attempt => ({
  id,
  at,
  passId,
  outcome,
  title,
  ...(outcome === 'continued' ? { position: 0 } : {}),
});

const interval = (startedAt: string, seconds: number): FocusInterval => ({
  startedAt,
  endedAt: new Date(Date.parse(startedAt) + seconds * 1000).toISOString(),
});

/** A task whose completed flag follows its last attempt. */
function worked(id: string, position: number, attempts: Attempt[], extra: Partial<Task> = {}): Task {
  return task(id, `Task ${id}`, position, {
    attempts,
    completed: attempts.at(-1)?.outcome === 'done',
    ...extra,
  });
}

function focusPass(extra: Partial<Pass>): Pass {
  return {
    id: 'pass-1',
    phase: 'focus',
    kind: 'pass',
    candidates: ['open'],
    cursor: 1,
    dots: ['open'],
    activeIndex: 0,
    autoSelectFirstTask: true,
    startedAt: '2026-03-04T09:00:00.000Z',
    elapsedSeconds: 0,
    focusStartedAt: '2026-03-04T09:00:00.000Z',
    crossedTaskId: null,
    startKind: 'list',
    policy: { ...defaultFocusSettings },
    ...extra,
  };
}

// Attempts spread over five months, all in UTC; the reference day is Wednesday 2026-03-04.
const history = workspace([
  worked('a', 1, [attempt('a1', '2026-03-03T10:00:00.000Z', 'continued'), attempt('a2', '2026-03-02T10:00:00.000Z')], {
    focusIntervals: [interval('2026-03-03T09:00:00.000Z', 1500)],
  }),
  worked('b', 2, [attempt('b1', '2026-02-25T10:00:00.000Z')], {
    focusIntervals: [interval('2026-02-25T09:00:00.000Z', 600)],
  }),
  worked('c', 3, [attempt('c1', '2026-01-10T10:00:00.000Z', 'continued'), attempt('c2', '2026-01-11T10:00:00.000Z')]),
  worked('d', 4, [
    attempt('d1', '2025-12-15T10:00:00.000Z', 'continued'),
    attempt('d2', '2025-12-16T10:00:00.000Z', 'continued'),
    attempt('d3', '2025-12-17T10:00:00.000Z'),
  ]),
  worked('e', 5, [attempt('e1', '2025-11-03T10:00:00.000Z')]),
  task('open', 'Open', 6),
]);
const NOW = '2026-03-04T12:00:00.000Z';

describe('period totals of one document', () => {
  it.each<[StatsPeriod, Record<string, unknown>, string[], number[]]>([
    [
      'week',
      {
        start: '2026-03-02',
        end: '2026-03-08',
        label: '03-02',
        finished: 1,
        workedOn: 1,
        total: 2,
        focusSeconds: 1500,
        previousTotal: 1,
        newBest: false,
      },
      ['01-12', '01-19', '01-26', '02-02', '02-09', '02-16', '02-23', '03-02'],
      [0, 0, 0, 0, 0, 0, 1, 2],
    ],
    [
      'month',
      {
        start: '2026-03-01',
        end: '2026-03-31',
        label: 'Mar 26',
        finished: 1,
        workedOn: 1,
        total: 2,
        focusSeconds: 1500,
        previousTotal: 1,
        newBest: false,
      },
      ['Aug 25', 'Sep 25', 'Oct 25', 'Nov 25', 'Dec 25', 'Jan 26', 'Feb 26', 'Mar 26'],
      [0, 0, 0, 1, 3, 2, 1, 2],
    ],
    [
      'quarter',
      {
        start: '2026-01-01',
        end: '2026-03-31',
        label: '2026-Q1',
        finished: 3,
        workedOn: 2,
        total: 5,
        focusSeconds: 2100,
        previousTotal: 4,
        newBest: true,
      },
      ['2024-Q2', '2024-Q3', '2024-Q4', '2025-Q1', '2025-Q2', '2025-Q3', '2025-Q4', '2026-Q1'],
      [0, 0, 0, 0, 0, 0, 4, 5],
    ],
  ])('counts the %s containing the reference day', (period, expected, labels, totals) => {
    const result = periodTotals(history, period, '2026-03-04', NOW);
    expect(result).toMatchObject({ period, ...expected });
    expect(result.history.map((h) => h.label)).toEqual(labels);
    expect(result.history.map((h) => h.total)).toEqual(totals);
    expect(result.history.at(-1)).toEqual({
      start: result.start,
      label: result.label,
      finished: result.finished,
      workedOn: result.workedOn,
      total: result.total,
      focusSeconds: result.focusSeconds,
    });
  });

  it.each<[string, string, boolean]>([
    ['the first period with any attempts', '2025-11-05', true],
    ['a period above every earlier one', '2025-12-10', true],
    ['a period below an earlier best', '2026-01-20', false],
    ['a period with nothing crossed off', '2025-10-10', false],
  ])('marks %s as a new best or not', (_name, date, best) => {
    expect(periodTotals(history, 'month', date, NOW).newBest).toBe(best);
  });

  it('does not count a tie with an earlier period as a new best', () => {
    const tie = workspace([
      worked('x', 1, [attempt('x1', '2026-01-05T10:00:00.000Z'), attempt('x2', '2026-01-06T10:00:00.000Z')]),
      worked('y', 2, [attempt('y1', '2026-02-05T10:00:00.000Z'), attempt('y2', '2026-02-06T10:00:00.000Z')]),
    ]);
    expect(periodTotals(tie, 'month', '2026-02-10', NOW)).toMatchObject({ total: 2, previousTotal: 2, newBest: false });
  });

  it('follows the workspace’s week start', () => {
    const sunday = deepFreeze({ ...history, weekStartsOn: 0 });
    // With Sunday weeks, Mon 2 and Tue 3 March still share the week of 1 March.
    expect(periodTotals(sunday, 'week', '2026-03-04', NOW)).toMatchObject({
      start: '2026-03-01',
      end: '2026-03-07',
      label: '03-01',
      total: 2,
    });
  });
});

describe('dates of periods', () => {
  it.each<[string, StatsPeriod, number, string, string]>([
    ['2026-03-04', 'week', 1, '2026-03-02', '2026-03-09'],
    ['2026-03-01', 'week', 1, '2026-02-23', '2026-03-02'],
    ['2026-03-04', 'week', 6, '2026-02-28', '2026-03-07'],
    ['2024-02-29', 'month', 1, '2024-02-01', '2024-03-01'],
    ['2025-12-31', 'month', 1, '2025-12-01', '2026-01-01'],
    ['2025-11-15', 'quarter', 1, '2025-10-01', '2026-01-01'],
    ['2026-03-31', 'quarter', 1, '2026-01-01', '2026-04-01'],
  ])('%s: the %s (weeks from day %i) starts %s, the next one %s', (date, period, startsOn, start, next) => {
    expect(periodStart(date, period, startsOn)).toBe(start);
    expect(addPeriods(start, period, 1)).toBe(next);
  });

  it('moves back across a year by months and by quarters', () => {
    expect(addPeriods('2026-03-01', 'month', -7)).toBe('2025-08-01');
    expect(addPeriods('2026-01-01', 'quarter', -7)).toBe('2024-04-01');
  });
});

describe('week scores across a UTC+7 week boundary', () => {
  afterEach(() => {
    vi.useRealTimers();
  });
  const bangkok = workspace([worked('late', 1, [attempt('s1', '2026-03-01T23:30:00.000Z')])], {
    timezone: 'Asia/Bangkok',
  });

  it('counts an attempt at 23:30 UTC on Sunday in the next week seven hours ahead', () => {
    // The provider passes the wall clock; here it is faked to Monday morning in Bangkok.
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2026-03-02T01:00:00.000Z'));
    const now = new Date().toISOString();
    expect(recomputeWeekScores(structuredClone(bangkok), now)).toEqual({ weekScore: 1, previousWeekScore: 0 });
    expect(periodTotals(bangkok, 'week', '2026-03-02', now)).toMatchObject({
      start: '2026-03-02',
      total: 1,
      previousTotal: 0,
    });
    // The same instant in UTC belongs to the week before.
    const utc = deepFreeze({ ...bangkok, timezone: 'UTC' });
    expect(periodTotals(utc, 'week', '2026-03-02', now)).toMatchObject({ total: 0, previousTotal: 1 });
  });

  it('moves the scores on at local midnight without a mutation of that week', () => {
    const h = new Harness();
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2026-03-08T16:59:00.000Z')); // Sunday 23:59 in Bangkok
    const before = h.run(bangkok, { kind: 'capture', titles: ['Anything'] }, '2026-03-05T03:00:00.000Z', {
      clock: new Date().toISOString(),
    });
    expect([before.weekScore, before.previousWeekScore]).toEqual([1, 0]);
    vi.setSystemTime(new Date('2026-03-08T17:00:00.000Z')); // Monday 00:00 in Bangkok
    const copy = structuredClone(before);
    recomputeWeekScores(copy, new Date().toISOString());
    expect([copy.weekScore, copy.previousWeekScore]).toEqual([0, 1]);
  });
});

describe('focus time', () => {
  const shared = (taskFocus: FocusInterval[]) =>
    workspace(
      [
        task('open', 'Open', 1, { focusIntervals: taskFocus }),
        task('other', 'Other', 2, { focusIntervals: [interval('2026-03-04T08:00:00.000Z', 30)] }),
      ],
      {
        pass: focusPass({ version: 3 }),
      },
    );

  it.each<[string, number, string[]]>([
    ['29 seconds leaves the task out', 29, ['other']],
    ['30 seconds lists it', 30, ['other', 'open']],
    ['more time lists it first', 31, ['open', 'other']],
  ])('%s', (_name, seconds, order) => {
    const doc = workspace([
      task('other', 'Other', 1, { focusIntervals: [interval('2026-03-04T08:00:00.000Z', 30)] }),
      task('open', 'Open', 2, { focusIntervals: [interval('2026-03-03T08:00:00.000Z', seconds)] }),
    ]);
    expect(timeWorkedPerTask(doc, 'week', '2026-03-04', NOW).map((e) => e.task.id)).toEqual(order);
  });

  it('counts the running interval of the focused task of a shared pass', () => {
    const doc = shared([]);
    // Running since 09:00, asked at 09:10: 600 seconds on the 4th.
    const now = '2026-03-04T09:10:00.000Z';
    expect(focusSecondsByDay(doc, now)).toEqual(new Map([['2026-03-04', 630]]));
    expect(timeWorkedPerTask(doc, 'week', '2026-03-04', now).map((e) => [e.task.id, e.seconds])).toEqual([
      ['open', 600],
      ['other', 30],
    ]);
  });

  it('adds nothing for a pass kept on this device', () => {
    const doc = deepFreeze({ ...shared([]), pass: focusPass({}) });
    expect(focusSecondsByDay(doc, '2026-03-04T09:10:00.000Z')).toEqual(new Map([['2026-03-04', 30]]));
  });

  it('puts an interval on the local day it started and ignores unreadable ones', () => {
    const doc = workspace(
      [
        task('t', 'T', 1, {
          focusIntervals: [
            interval('2026-03-03T16:50:00.000Z', 1200), // 23:50 in Bangkok, runs past midnight
            { startedAt: 'not a time', endedAt: '2026-03-03T10:00:00.000Z' },
            { startedAt: '2026-03-03T10:00:00.000Z', endedAt: '2026-03-03T09:00:00.000Z' },
          ],
        }),
      ],
      { timezone: 'Asia/Bangkok' },
    );
    expect(focusSecondsByDay(doc, NOW)).toEqual(new Map([['2026-03-03', 1200]]));
  });
});

describe('crossed-off entries', () => {
  it('lists every attempt of the period, newest first, with the title of that step', () => {
    const doc = workspace([
      worked(
        't',
        1,
        [
          attempt('z-first', '2026-03-02T10:00:00.000Z', 'continued', 'Draft'),
          attempt('later', '2026-03-03T10:00:00.000Z', 'done', 'Final'),
        ],
        {
          title: 'Final',
        },
      ),
      worked('u', 2, [attempt('a-same', '2026-03-02T10:00:00.000Z', 'done', 'Same time')]),
      worked('v', 3, [attempt('outside', '2026-03-09T10:00:00.000Z')]),
    ]);
    const entries = crossedOffEvents(doc, 'week', '2026-03-04');
    expect(entries.map((e) => [e.event.id, e.task.title, e.event.workedOn])).toEqual([
      ['later', 'Final', false],
      ['a-same', 'Same time', false],
      ['z-first', 'Draft', true],
    ]);
    expect(entries[2]!.task).toMatchObject({ id: 't', completed: true });
    expect(entries[2]!.event).toEqual({
      id: 'z-first',
      taskId: 't',
      passId: null,
      completedAt: '2026-03-02T10:00:00.000Z',
      workedOn: true,
    });
  });
});

describe('this week’s list', () => {
  it('keeps open tasks, tasks finished without attempts and tasks crossed off this week, in list order', () => {
    const doc = workspace([
      worked('monday', 1, [attempt('m', '2026-03-02T00:00:00.000Z')]),
      worked('sunday', 2, [attempt('s', '2026-03-01T23:59:59.000Z')]),
      task('legacy-done', 'Legacy', 3, { completed: true }),
      task('open', 'Open', 4, { attempts: [attempt('o', '2026-02-01T10:00:00.000Z', 'continued')] }),
    ]);
    expect(thisWeeksList(doc, NOW).map((t) => t.id)).toEqual(['monday', 'legacy-done', 'open']);
  });
});

describe('follow-up chains', () => {
  const follow = (id: string, position: number, origin: string, attempts: Attempt[], firstWritten: string) =>
    worked(id, position, attempts, { origin: { taskId: origin }, firstWritten, createdAt: firstWritten });

  it('groups a follow-up of a follow-up with its first task, and counts continued attempts', () => {
    const doc = workspace([
      worked('root', 1, [attempt('r1', '2026-03-01T10:00:00.000Z')], { firstWritten: '2026-02-27T10:00:00.000Z' }),
      follow('child', 2, 'root', [attempt('c1', '2026-03-02T10:00:00.000Z')], '2026-03-01T10:00:00.000Z'),
      follow('grandchild', 3, 'child', [attempt('g1', '2026-03-03T10:00:00.000Z')], '2026-03-02T10:00:00.000Z'),
      worked('alone', 4, [attempt('x', '2026-03-01T10:00:00.000Z')]),
      worked('continued', 5, [attempt('k', '2026-03-01T10:00:00.000Z', 'continued')], {
        firstWritten: '2026-02-28T10:00:00.000Z',
      }),
    ]);
    const chains = followUpChains(doc, NOW);
    // All finished: from the first written (27 Feb) to the last attempt (3 Mar).
    for (const id of ['root', 'child', 'grandchild']) expect(chains.get(id)).toEqual({ days: 4, size: 3 });
    // Still open: counted up to now (4 Mar).
    expect(chains.get('continued')).toEqual({ days: 4, size: 2 });
    expect(chains.has('alone')).toBe(false);
  });

  it('joins a later task to the root met earlier, and survives origins that loop', () => {
    const doc = workspace([
      follow('leaf', 1, 'mid', [], '2026-03-03T10:00:00.000Z'),
      follow('mid', 2, 'top', [], '2026-03-02T10:00:00.000Z'),
      task('top', 'Top', 3, { firstWritten: '2026-03-01T10:00:00.000Z' }),
      follow('sibling', 4, 'mid', [], '2026-03-04T10:00:00.000Z'),
      follow('loop-a', 5, 'loop-b', [], '2026-03-04T10:00:00.000Z'),
      follow('loop-b', 6, 'loop-a', [], '2026-03-04T10:00:00.000Z'),
      follow('orphan', 7, 'removed', [], '2026-03-04T10:00:00.000Z'),
    ]);
    const chains = followUpChains(doc, NOW);
    for (const id of ['leaf', 'mid', 'top', 'sibling']) expect(chains.get(id)).toEqual({ days: 3, size: 4 });
    expect(chains.get('loop-a')).toEqual({ days: 0, size: 2 });
    expect(chains.get('loop-b')).toEqual({ days: 0, size: 2 });
    expect(chains.has('orphan')).toBe(false);
  });
});

describe('session and task figures', () => {
  const history2 = (finished: Array<[string, string | null]>) =>
    finished.map(([id, finishedAt]) => ({ id, startedAt: '2026-03-04T08:00:00.000Z', finishedAt, candidateIds: [] }));

  it.each<[string, Array<[string, string | null]>, { crossedOff: number; done: number } | null]>([
    [
      'the latest finished pass',
      [
        ['p1', '2026-03-04T10:00:00.000Z'],
        ['p2', '2026-03-04T09:00:00.000Z'],
        ['p3', null],
      ],
      { crossedOff: 2, done: 1 },
    ],
    [
      'the later of two finished at once',
      [
        ['p2', '2026-03-04T10:00:00.000Z'],
        ['p1', '2026-03-04T10:00:00.000Z'],
      ],
      { crossedOff: 2, done: 1 },
    ],
    [
      'nothing when the last finished pass crossed nothing off',
      [
        ['p1', '2026-03-04T10:00:00.000Z'],
        ['p4', '2026-03-04T11:00:00.000Z'],
      ],
      null,
    ],
    ['nothing without a finished pass', [['p1', null]], null],
  ])('counts %s', (_name, entries, expected) => {
    const doc = workspace(
      [
        worked('x', 1, [
          attempt('x1', '2026-03-04T08:10:00.000Z', 'continued', 'x', 'p1'),
          attempt('x2', '2026-03-04T08:20:00.000Z', 'done', 'x', 'p1'),
        ]),
        worked('y', 2, [attempt('y1', '2026-03-04T08:30:00.000Z', 'done', 'y', 'p2')]),
      ],
      { passHistory: history2(entries) },
    );
    expect(sessionStats(doc)).toEqual(expected);
  });

  it('gives a task’s days, times and minutes, using the running pass only until it was crossed off twice', () => {
    const pass = focusPass({ elapsedSeconds: 300, focusStartedAt: '2026-03-04T09:00:00.000Z' });
    const doc = workspace(
      [
        task('open', 'Open', 1, { firstWritten: '2026-03-01T09:00:00.000Z', focusSeconds: 120 }),
        worked(
          'twice',
          2,
          [attempt('t1', '2026-03-03T10:00:00.000Z', 'continued'), attempt('t2', '2026-03-04T10:00:00.000Z')],
          { focusSeconds: 90 },
        ),
      ],
      { pass },
    );
    const now = '2026-03-04T09:10:00.000Z';
    // 300 elapsed + 600 running = 900 s = 15 min, above the 120 credited seconds.
    expect(taskTotals(doc, 'open', now)).toEqual({ title: 'Open', days: 3, times: 0, minutes: 15 });
    expect(taskTotals(doc, 'twice', now)).toMatchObject({ times: 2, minutes: 2 });
    // A later millisecond clock adds its seconds: 300 + 630 = 930 s, rounded to 16 min.
    expect(taskTotals(doc, 'open', now, Date.parse('2026-03-04T09:10:30.000Z'))!.minutes).toBe(16);
    expect(taskTotals(doc, 'missing', now)).toBeNull();
  });

  it.each<[number, number, boolean]>([
    [0, 0, false],
    [0, 1, false],
    [0, 2, true],
    [1, 0, true],
  ])('is worth showing with %i days and %i times: %s', (days, times, worth) => {
    expect(totalsWorthShowing({ title: 't', days, times, minutes: 0 })).toBe(worth);
  });

  it('counts every attempt of tasks that were worked on', () => {
    expect(workedOnCounts(history)).toEqual(
      new Map([
        ['a', 2],
        ['c', 2],
        ['d', 3],
      ]),
    );
  });
});
