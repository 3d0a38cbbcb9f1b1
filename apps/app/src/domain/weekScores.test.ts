import { describe, expect, it } from 'vitest';
import { addDays, localDate, weekStart } from './dates';
import type { Attempt, WorkspaceDocument } from './records';
import { task, workspace } from './reducer.testkit';
import { recomputeWeekScores } from './weekScores';

function attempt(at: string, outcome: Attempt['outcome'] = 'done'): Attempt {
  return outcome === 'done'
    ? { id: `a-${at}`, at, passId: null, outcome, title: 'x' }
    : { id: `a-${at}`, at, passId: null, outcome, title: 'x', position: 0 };
}

function docWith(times: Array<string | Attempt>, extra: Partial<WorkspaceDocument> = {}): WorkspaceDocument {
  const attempts = times.map((t) => (typeof t === 'string' ? attempt(t) : t));
  // A working copy, as the reducer hands it over.
  return structuredClone(workspace([task('t', 'T', 1, { completed: true, attempts })], extra));
}

describe('recomputeWeekScores', () => {
  it.each<[string, string, number | undefined, string, [number, number]]>([
    // 23:30 UTC on Sunday 8 March is Monday morning seven hours ahead.
    ['seven hours ahead', 'Asia/Bangkok', undefined, '2026-03-08T23:30:00.000Z', [1, 0]],
    ['in UTC', 'UTC', undefined, '2026-03-08T23:30:00.000Z', [0, 1]],
    // 05:00 UTC on Monday 9 March is still Sunday evening in Honolulu.
    ['ten hours behind', 'Pacific/Honolulu', undefined, '2026-03-09T05:00:00.000Z', [0, 1]],
    ['with weeks from Sunday', 'UTC', 0, '2026-03-08T12:00:00.000Z', [1, 0]],
    ['on the first instant of the week', 'UTC', undefined, '2026-03-09T00:00:00.000Z', [1, 0]],
    ['on the last instant of last week', 'UTC', undefined, '2026-03-08T23:59:59.999Z', [0, 1]],
    ['two weeks ago', 'UTC', undefined, '2026-03-01T12:00:00.000Z', [0, 0]],
    ['next week', 'UTC', undefined, '2026-03-16T12:00:00.000Z', [0, 0]],
  ])('counts an attempt %s', (_name, timezone, weekStartsOn, at, expected) => {
    const doc = docWith([at], weekStartsOn === undefined ? { timezone } : { timezone, weekStartsOn });
    // The clock reads Wednesday 11 March, noon UTC.
    const scores = recomputeWeekScores(doc, '2026-03-11T12:00:00.000Z');
    expect([scores.weekScore, scores.previousWeekScore]).toEqual(expected);
    expect([doc.weekScore, doc.previousWeekScore]).toEqual(expected);
  });

  it('counts continued attempts as well as finished ones, across tasks', () => {
    const doc = structuredClone(
      workspace([
        task('a', 'A', 1, { attempts: [attempt('2026-03-09T08:00:00.000Z', 'continued')] }),
        task('b', 'B', 2, {
          completed: true,
          attempts: [attempt('2026-03-03T08:00:00.000Z'), attempt('2026-03-10T08:00:00.000Z')],
        }),
      ]),
    );
    expect(recomputeWeekScores(doc, '2026-03-11T12:00:00.000Z')).toEqual({ weekScore: 2, previousWeekScore: 1 });
  });

  it('skips an attempt whose time cannot be read instead of failing every mutation', () => {
    const doc = docWith(['not a time', '2026-03-10T08:00:00.000Z']);
    expect(recomputeWeekScores(doc, '2026-03-11T12:00:00.000Z')).toEqual({ weekScore: 1, previousWeekScore: 0 });
  });

  it('leaves tasks without attempts (older records) at zero', () => {
    const doc = structuredClone(workspace([{ ...task('a', 'A', 1), attempts: undefined } as never]));
    expect(recomputeWeekScores(doc, '2026-03-11T12:00:00.000Z')).toEqual({ weekScore: 0, previousWeekScore: 0 });
  });

  // The count skips attempts far from the fortnight without converting them;
  // in the zones furthest from UTC it must still agree with converting every one.
  it.each(['Pacific/Kiritimati', 'Etc/GMT+12', 'Asia/Kolkata', 'America/St_Johns', 'Europe/Berlin'])(
    'agrees with a full conversion of every attempt in %s',
    (timezone) => {
      const times: string[] = [];
      for (
        let ms = Date.parse('2026-02-20T00:00:00.000Z');
        ms < Date.parse('2026-03-25T00:00:00.000Z');
        ms += 97 * 60_000
      ) {
        times.push(new Date(ms).toISOString());
      }
      const now = '2026-03-11T12:00:00.000Z';
      const week = weekStart(localDate(now, timezone), 1);
      const expected = {
        weekScore: times.filter((t) => localDate(t, timezone) >= week && localDate(t, timezone) < addDays(week, 7))
          .length,
        previousWeekScore: times.filter(
          (t) => localDate(t, timezone) >= addDays(week, -7) && localDate(t, timezone) < week,
        ).length,
      };
      expect(expected.weekScore).toBeGreaterThan(0);
      expect(recomputeWeekScores(docWith(times, { timezone }), now)).toEqual(expected);
    },
  );

  it('recounts a task whose attempts are shared between documents when the week, zone or attempts change', () => {
    const first = docWith(['2026-03-09T00:30:00.000Z', '2026-03-03T12:00:00.000Z']);
    const wednesday = '2026-03-11T12:00:00.000Z';
    const scores = (doc: WorkspaceDocument, now = wednesday) => {
      const { weekScore, previousWeekScore } = recomputeWeekScores(doc, now);
      return [weekScore, previousWeekScore];
    };
    expect(scores(first)).toEqual([1, 1]);
    // The same attempts array in other documents, as the reducer shares an unchanged task.
    const attempts = first.tasks[0]!.attempts;
    const sharing = (extra: Partial<WorkspaceDocument>) => ({
      ...first,
      ...extra,
      tasks: [{ ...first.tasks[0]!, attempts }],
    });
    expect(scores(first, '2026-03-18T12:00:00.000Z')).toEqual([0, 1]);
    // 00:30 UTC on Monday is still Sunday in New York.
    expect(scores(sharing({ timezone: 'America/New_York' }))).toEqual([0, 2]);
    expect(scores(sharing({ weekStartsOn: 2 }))).toEqual([0, 2]);
    attempts.push(attempt('2026-03-10T12:00:00.000Z'));
    expect(scores(first)).toEqual([2, 1]);
  });
});
