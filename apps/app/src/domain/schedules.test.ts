import { describe, expect, it } from 'vitest';
import type { WorkspaceAction } from './actions';
import { occurrenceTaskId } from './rules';
import {
  chooseOpenTaskMessage,
  dateOffRuleMessage,
  dueSchedules,
  existingScheduleMessage,
  invalidArrivalPositionMessage,
  nextArrival,
  notScheduleTaskMessage,
  pastDateMessage,
  scheduleChangedMessage,
  scheduleGoneMessage,
  scheduleRequiredMessage,
} from './schedules';
import { Harness, crossed, deepFreeze, refusal, task, workspace } from './reducer.testkit';
import type { RepeatRule, Schedule, WorkspaceDocument } from './records';
import { invalidRuleMessage } from './rules';

const S1 = '5c4e0000-0000-4000-8000-000000000001';
const S2 = '5c4e0000-0000-4000-8000-0000000000a0';

const daily = (firstDate: string, interval = 1): RepeatRule => ({ frequency: 'day', interval, firstDate });
const monthly = (firstDate: string): RepeatRule => ({ frequency: 'month', interval: 1, firstDate });
const once = (firstDate: string): RepeatRule => ({ frequency: 'once', interval: 1, firstDate });

function schedule(doc: WorkspaceDocument, id: string): Schedule {
  const found = (doc.schedules ?? []).find((s) => s.id === id);
  if (!found) throw new Error(`no schedule ${id}`);
  return found;
}

function release(doc: WorkspaceDocument, id: string): WorkspaceAction {
  const s = schedule(doc, id);
  return { kind: 'schedule-release', scheduleId: id, scheduleVersion: s.version, occurrence: s.occurrence };
}

function save(
  id: string,
  title: string,
  rule: RepeatRule,
  extra: Partial<Extract<WorkspaceAction, { kind: 'schedule-save' }>> = {},
  nextDate?: string,
): WorkspaceAction {
  return { kind: 'schedule-save', schedule: { id, title, rule, ...(nextDate ? { nextDate } : {}) }, ...extra };
}

/** Runs every release the continuity loop would run at `at`, in its order. */
function releaseDue(h: Harness, doc: WorkspaceDocument, at: string): WorkspaceDocument {
  let current = doc;
  for (const due of dueSchedules(current, at)) current = h.run(current, release(current, due.id), at);
  return current;
}

describe('a daily schedule', () => {
  it('lands once a day and does not land again after being crossed off the same day', () => {
    const h = new Harness();
    let doc = h.run(
      workspace([task('a', 'Existing', 1)]),
      save(S1, '  Water plants ', daily('2026-03-02')),
      '2026-03-02T07:00:00.000Z',
    );
    expect(schedule(doc, S1)).toMatchObject({
      title: 'Water plants',
      nextDate: '2026-03-02',
      version: 1,
      occurrence: 0,
      state: 'active',
      arrivalPosition: 'end',
    });

    doc = releaseDue(h, doc, '2026-03-02T08:00:00.000Z');
    const first = occurrenceTaskId(S1, 1);
    expect(doc.tasks.map((t) => t.id)).toEqual(['a', first]);
    expect(doc.tasks[1]).toMatchObject({
      title: 'Water plants',
      arrivalKind: 'repeat',
      scheduleId: S1,
      scheduledFor: '2026-03-02',
      position: 2,
      arrivedAt: '2026-03-02T08:00:00.000Z',
    });
    expect(schedule(doc, S1)).toMatchObject({ occurrence: 1, currentTaskId: first, nextDate: '2026-03-03' });

    doc = h.run(doc, { kind: 'cross-list', taskId: first }, '2026-03-02T09:00:00.000Z');
    expect(dueSchedules(doc, '2026-03-02T23:59:00.000Z')).toEqual([]);
    // The same release sent again (a replay, a second device) is stale and lands nothing.
    const again = h.run(
      doc,
      { kind: 'schedule-release', scheduleId: S1, scheduleVersion: 1, occurrence: 0 },
      '2026-03-02T10:00:00.000Z',
    );
    expect(again.tasks).toEqual(doc.tasks);
    expect(again.schedules).toEqual(doc.schedules);

    doc = releaseDue(h, doc, '2026-03-03T06:00:00.000Z');
    expect(doc.tasks.map((t) => t.id)).toEqual(['a', first, occurrenceTaskId(S1, 2)]);
    expect(schedule(doc, S1)).toMatchObject({ occurrence: 2, nextDate: '2026-03-04' });
  });

  it('waits while yesterday’s task is open, then moves on without landing when it is crossed off today', () => {
    const h = new Harness();
    let doc = h.run(workspace([]), save(S1, 'Stretch', daily('2026-03-02')), '2026-03-02T07:00:00.000Z');
    doc = releaseDue(h, doc, '2026-03-02T08:00:00.000Z');
    const first = occurrenceTaskId(S1, 1);

    // Next day: the last occurrence is still open, so nothing is due and a release changes nothing.
    expect(dueSchedules(doc, '2026-03-03T08:00:00.000Z')).toEqual([]);
    const waiting = h.run(doc, release(doc, S1), '2026-03-03T08:00:00.000Z');
    expect(waiting.tasks).toEqual(doc.tasks);
    expect(schedule(waiting, S1).nextDate).toBe('2026-03-03');

    doc = h.run(waiting, { kind: 'cross-list', taskId: first }, '2026-03-03T12:00:00.000Z');
    doc = releaseDue(h, doc, '2026-03-03T13:00:00.000Z');
    expect(doc.tasks.map((t) => t.id)).toEqual([first]);
    expect(schedule(doc, S1)).toMatchObject({ occurrence: 1, nextDate: '2026-03-04', currentTaskId: first });
  });

  it('lands a run of missed days once, dated by the latest occurrence', () => {
    const h = new Harness();
    let doc = h.run(workspace([]), save(S1, 'Log', daily('2026-03-02', 2)), '2026-03-02T07:00:00.000Z');
    doc = releaseDue(h, doc, '2026-03-09T07:00:00.000Z');
    expect(doc.tasks).toHaveLength(1);
    expect(doc.tasks[0]).toMatchObject({ scheduledFor: '2026-03-08' });
    expect(schedule(doc, S1)).toMatchObject({ occurrence: 1, nextDate: '2026-03-10' });
  });
});

describe('a monthly schedule on the 31st', () => {
  it('lands on the last day of February and returns to the 31st in March', () => {
    const h = new Harness();
    let doc = h.run(workspace([]), save(S1, 'Pay rent', monthly('2025-01-31')), '2025-01-20T07:00:00.000Z');
    const landed: string[] = [];
    for (const day of ['2025-01-31', '2025-02-28', '2025-03-31', '2025-04-30']) {
      const at = `${day}T09:00:00.000Z`;
      doc = releaseDue(h, doc, at);
      const current = schedule(doc, S1).currentTaskId!;
      landed.push(doc.tasks.find((t) => t.id === current)!.scheduledFor!);
      doc = h.run(doc, { kind: 'cross-list', taskId: current }, at);
    }
    expect(landed).toEqual(['2025-01-31', '2025-02-28', '2025-03-31', '2025-04-30']);
    expect(schedule(doc, S1).nextDate).toBe('2025-05-31');
  });
});

describe('moving a task to Later', () => {
  const note = 'Call first\n- [ ] agenda';
  const base = () =>
    workspace([
      task('first', 'Put first', -1, { putFirstAt: '2026-03-01T08:00:00.000Z', putFirstFrom: 4, note }),
      crossed('old', 'Earlier step', 2, 'att-1', '2026-03-01T09:00:00.000Z'),
      task('b', 'Other', 3),
    ]);

  it('holds the task, and brings it back with its id, note and attempts, arrivalKind "back" and no put-first marks', () => {
    const h = new Harness();
    let doc = h.run(
      base(),
      save(S1, 'Put first, later', once('2026-03-05'), { taskId: 'first' }),
      '2026-03-02T08:00:00.000Z',
    );
    expect(doc.tasks.map((t) => t.id)).toEqual(['old', 'b']);
    expect(schedule(doc, S1).heldTask).toMatchObject({ id: 'first', title: 'Put first, later', note });

    expect(dueSchedules(doc, '2026-03-04T23:00:00.000Z')).toEqual([]);
    doc = releaseDue(h, doc, '2026-03-05T07:00:00.000Z');
    const back = doc.tasks.find((t) => t.id === 'first')!;
    expect(back).toMatchObject({
      title: 'Put first, later',
      note,
      arrivalKind: 'back',
      scheduledFor: '2026-03-05',
      scheduleId: S1,
      completed: false,
    });
    expect(back.putFirstAt).toBeUndefined();
    expect(back.putFirstFrom).toBeUndefined();
    expect(back.createdAt).toBe('2026-03-01T08:00:00.000Z');
    expect(doc.tasks.at(-1)!.id).toBe('first');
    expect(schedule(doc, S1)).toMatchObject({ state: 'done', heldTask: null, currentTaskId: 'first', occurrence: 1 });
  });

  it('gives a held task the new title when the schedule is saved again', () => {
    const h = new Harness();
    let doc = h.run(base(), save(S1, 'Later', daily('2026-03-05'), { taskId: 'b' }), '2026-03-02T08:00:00.000Z');
    doc = h.run(doc, save(S1, 'Renamed', daily('2026-03-06'), { scheduleVersion: 1 }), '2026-03-02T09:00:00.000Z');
    expect(schedule(doc, S1)).toMatchObject({ title: 'Renamed', nextDate: '2026-03-06', version: 2 });
    expect(schedule(doc, S1).heldTask).toMatchObject({ id: 'b', title: 'Renamed' });
  });

  it('moves the landed task of an existing schedule back to Later', () => {
    const h = new Harness();
    let doc = h.run(workspace([]), save(S1, 'Review', daily('2026-03-02')), '2026-03-02T07:00:00.000Z');
    doc = releaseDue(h, doc, '2026-03-02T08:00:00.000Z');
    const landed = occurrenceTaskId(S1, 1);
    doc = h.run(
      doc,
      save(S1, 'Review', daily('2026-03-02'), { scheduleVersion: 1, taskId: landed }, '2026-03-04'),
      '2026-03-02T09:00:00.000Z',
    );
    expect(doc.tasks).toEqual([]);
    expect(schedule(doc, S1)).toMatchObject({ nextDate: '2026-03-04', version: 2, heldTask: { id: landed } });
  });

  it('freezes the undo batch of the task it holds', () => {
    const h = new Harness();
    let doc = h.run(workspace([]), { kind: 'capture', titles: ['One', 'Two'] }, '2026-03-02T07:00:00.000Z');
    expect(doc.captureBatches[0]!.undoable).toBe(true);
    doc = h.run(doc, save(S1, 'One', once('2026-03-03'), { taskId: doc.tasks[0]!.id }), '2026-03-02T08:00:00.000Z');
    expect(doc.captureBatches[0]!.undoable).toBe(false);
  });
});

describe('schedule-save refusals', () => {
  const t = '2026-03-02T08:00:00.000Z';
  const h = new Harness();
  const existing = h.run(
    workspace([
      task('open', 'Open', 1),
      crossed('done', 'Done', 2, 'att-d', '2026-03-01T08:00:00.000Z'),
      task('landed', 'Landed', 3, { scheduleId: S2 }),
    ]),
    save(S2, 'Existing', daily('2026-03-02')),
    t,
  );
  const deleted = h.run(existing, { kind: 'schedule-delete', scheduleId: S2, scheduleVersion: 1 }, t);

  it.each<[string, WorkspaceDocument, WorkspaceAction, string]>([
    ['no schedule', existing, { kind: 'schedule-save', schedule: null as never }, scheduleRequiredMessage],
    [
      'an unknown arrival position',
      existing,
      {
        kind: 'schedule-save',
        schedule: { id: S1, title: 'x', rule: daily('2026-03-02'), arrivalPosition: 'middle' as never },
      },
      invalidArrivalPositionMessage,
    ],
    ['an interval of 0', existing, save(S1, 'x', daily('2026-03-02', 0)), invalidRuleMessage],
    ['an interval of 100', existing, save(S1, 'x', daily('2026-03-02', 100)), invalidRuleMessage],
    ['an impossible first date', existing, save(S1, 'x', daily('2026-02-30')), invalidRuleMessage],
    [
      'a date off a weekly rule',
      existing,
      save(S1, 'x', { frequency: 'week', interval: 1, firstDate: '2026-03-02' }, {}, '2026-03-04'),
      dateOffRuleMessage,
    ],
    [
      'a date before the first date',
      existing,
      save(S1, 'x', daily('2026-03-05'), {}, '2026-03-04'),
      dateOffRuleMessage,
    ],
    ['another date for a once rule', existing, save(S1, 'x', once('2026-03-05'), {}, '2026-03-06'), dateOffRuleMessage],
    ['an invalid next date', existing, save(S1, 'x', daily('2026-03-05'), {}, '2026-13-01'), dateOffRuleMessage],
    ['a first date yesterday', existing, save(S1, 'x', daily('2026-03-01')), pastDateMessage],
    ['a stale version', existing, save(S2, 'x', daily('2026-03-02'), { scheduleVersion: 7 }), scheduleChangedMessage],
    ['a deleted schedule', deleted, save(S2, 'x', daily('2026-03-02'), { scheduleVersion: 2 }), scheduleChangedMessage],
    [
      'a task that is not the schedule’s',
      existing,
      save(S2, 'x', daily('2026-03-02'), { scheduleVersion: 1, taskId: 'open' }),
      notScheduleTaskMessage,
    ],
    [
      'a version for a schedule that is gone',
      existing,
      save(S1, 'x', daily('2026-03-02'), { scheduleVersion: 3 }),
      scheduleGoneMessage,
    ],
    ['a crossed-off task', existing, save(S1, 'x', daily('2026-03-02'), { taskId: 'done' }), chooseOpenTaskMessage],
    ['a missing task', existing, save(S1, 'x', daily('2026-03-02'), { taskId: 'nope' }), chooseOpenTaskMessage],
    [
      'a task of an active schedule',
      existing,
      save(S1, 'x', daily('2026-03-02'), { taskId: 'landed' }),
      existingScheduleMessage,
    ],
    ['a blank title', existing, save(S1, '   ', daily('2026-03-02')), 'Enter a title between 1 and 500 characters'],
  ])('refuses %s', (_name, doc, action, message) => {
    expect(refusal(() => h.run(doc, action, t))).toBe(message);
  });

  it('lets a task of a deleted schedule move to Later again', () => {
    const doc = h.run(deleted, save(S1, 'Again', daily('2026-03-03'), { taskId: 'landed' }), t);
    expect(schedule(doc, S1).heldTask).toMatchObject({ id: 'landed', title: 'Again' });
  });

  it('counts today in the workspace’s zone', () => {
    // 20:00 UTC on the 1st is already the 2nd in Bangkok (UTC+7).
    const bangkok = workspace([], { timezone: 'Asia/Bangkok' });
    const at = '2026-03-01T20:00:00.000Z';
    expect(schedule(h.run(bangkok, save(S1, 'x', daily('2026-03-02')), at), S1).nextDate).toBe('2026-03-02');
    expect(refusal(() => h.run(bangkok, save(S1, 'x', daily('2026-03-01')), at))).toBe(pastDateMessage);
  });
});

describe('delete and add now', () => {
  const t = '2026-03-02T08:00:00.000Z';

  it('deletes a schedule with its held task, refuses a stale delete and ignores a second one', () => {
    const h = new Harness();
    let doc = h.run(workspace([task('a', 'Held', 1)]), save(S1, 'Held', daily('2026-03-04'), { taskId: 'a' }), t);
    expect(refusal(() => h.run(doc, { kind: 'schedule-delete', scheduleId: S1, scheduleVersion: 2 }, t))).toBe(
      scheduleChangedMessage,
    );
    doc = h.run(doc, { kind: 'schedule-delete', scheduleId: S1, scheduleVersion: 1 }, t);
    expect(schedule(doc, S1)).toMatchObject({ state: 'deleted', heldTask: null, version: 2 });
    expect(doc.tasks).toEqual([]);
    const twice = h.run(doc, { kind: 'schedule-delete', scheduleId: S1, scheduleVersion: 1 }, t);
    expect(twice.schedules).toEqual(doc.schedules);
    expect(dueSchedules(doc, '2026-03-10T08:00:00.000Z')).toEqual([]);
  });

  it('lands the next occurrence early, dated by its next date, and moves on', () => {
    const h = new Harness();
    let doc = h.run(
      workspace([]),
      save(S1, 'Weekly review', { frequency: 'week', interval: 1, firstDate: '2026-03-06' }),
      t,
    );
    doc = h.run(doc, { kind: 'schedule-now', scheduleId: S1, scheduleVersion: 1, occurrence: 0 }, t);
    expect(doc.tasks[0]).toMatchObject({
      id: occurrenceTaskId(S1, 1),
      scheduledFor: '2026-03-06',
      arrivalKind: 'repeat',
    });
    expect(schedule(doc, S1)).toMatchObject({ occurrence: 1, nextDate: '2026-03-13' });
    expect(
      refusal(() => h.run(doc, { kind: 'schedule-now', scheduleId: S1, scheduleVersion: 0, occurrence: 1 }, t)),
    ).toBe(scheduleChangedMessage);
  });

  it('adds now even when the last occurrence was crossed off on the landing day', () => {
    const h = new Harness();
    let doc = h.run(workspace([]), save(S1, 'Tidy', daily('2026-03-02')), t);
    doc = releaseDue(h, doc, t);
    doc = h.run(doc, { kind: 'cross-list', taskId: occurrenceTaskId(S1, 1) }, t);
    doc = h.run(doc, { kind: 'schedule-now', scheduleId: S1, scheduleVersion: 1, occurrence: 1 }, t);
    expect(doc.tasks.map((x) => x.id)).toEqual([occurrenceTaskId(S1, 1), occurrenceTaskId(S1, 2)]);
  });

  it('puts an arrival at the beginning first in the list and first among a new pass’s candidates', () => {
    const h = new Harness();
    let doc = h.run(
      workspace([
        task('a', 'A', 1, {
          attempts: [{ id: 'x', at: t, passId: null, outcome: 'continued', title: 'A0', position: -4 }],
        }),
        task('b', 'B', 2),
      ]),
      {
        kind: 'schedule-save',
        schedule: { id: S1, title: 'Top', rule: once('2026-03-02'), arrivalPosition: 'beginning' },
      },
      t,
    );
    doc = releaseDue(h, doc, t);
    expect(doc.tasks[0]).toMatchObject({ id: occurrenceTaskId(S1, 1), position: -5, arrivalKind: 'once' });
    doc = h.run(doc, { kind: 'start' }, '2026-03-02T09:00:00.000Z');
    expect(doc.pass!.candidates[0]).toBe(occurrenceTaskId(S1, 1));
  });
});

describe('due schedules', () => {
  const t = '2026-03-02T08:00:00.000Z';

  it('orders by next date, then id, and leaves out what is not due', () => {
    const h = new Harness();
    let doc = workspace([]);
    doc = h.run(doc, save(S2, 'Later id, same day', daily('2026-03-03')), t);
    doc = h.run(doc, save(S1, 'Earlier id, same day', daily('2026-03-03')), t);
    doc = h.run(doc, save('5c4e0000-0000-4000-8000-0000000000b0', 'Earliest day', daily('2026-03-02')), t);
    doc = h.run(doc, save('5c4e0000-0000-4000-8000-0000000000c0', 'Not yet', daily('2026-03-04')), t);
    expect(dueSchedules(doc, '2026-03-03T12:00:00.000Z').map((s) => s.title)).toEqual([
      'Earliest day',
      'Earlier id, same day',
      'Later id, same day',
    ]);
  });

  it('skips a schedule whose stored rule is broken, so the ones after it still land', () => {
    const h = new Harness();
    let doc = h.run(workspace([]), save(S2, 'Good', daily('2026-03-02')), t);
    const broken: Schedule = {
      ...schedule(doc, S2),
      id: S1,
      title: 'Broken',
      nextDate: '2026-03-01',
      rule: { frequency: 'fortnight' as never, interval: 1, firstDate: '2026-03-01' },
    };
    doc = deepFreeze({ ...doc, schedules: [broken, ...doc.schedules!] });
    expect(dueSchedules(doc, t).map((s) => s.id)).toEqual([S2]);
    // A release of the broken one (sent before an update, or by hand) changes nothing and does not throw.
    const unchanged = h.run(doc, { kind: 'schedule-release', scheduleId: S1, scheduleVersion: 1, occurrence: 0 }, t);
    expect(unchanged.schedules).toEqual(doc.schedules);
    expect(
      refusal(() => h.run(doc, { kind: 'schedule-now', scheduleId: S1, scheduleVersion: 1, occurrence: 0 }, t)),
    ).toBe(invalidRuleMessage);
    expect(releaseDue(h, doc, t).tasks.map((x) => x.title)).toEqual(['Good']);
  });

  it('takes today in the workspace’s zone', () => {
    const h = new Harness();
    const doc = h.run(workspace([], { timezone: 'Asia/Bangkok' }), save(S1, 'x', daily('2026-03-03')), t);
    expect(dueSchedules(doc, '2026-03-02T16:59:00.000Z')).toEqual([]);
    expect(dueSchedules(doc, '2026-03-02T17:00:00.000Z').map((s) => s.id)).toEqual([S1]);
  });
});

describe('next arrival', () => {
  const t = '2026-03-02T08:00:00.000Z';
  const h = new Harness();
  const landed = releaseDue(h, h.run(workspace([]), save(S1, 'Daily', daily('2026-03-02')), t), t);
  const crossedOff = h.run(landed, { kind: 'cross-list', taskId: occurrenceTaskId(S1, 1) }, t);

  it.each<[string, WorkspaceDocument, string, string]>([
    ['its next date before it is due', landed, '2026-03-02', '2026-03-03'],
    ['the day after today while the last occurrence is still open', landed, '2026-03-05', '2026-03-06'],
    ['its next date once the last occurrence is crossed off', crossedOff, '2026-03-05', '2026-03-03'],
  ])('is %s', (_name, doc, today, expected) => {
    expect(nextArrival(schedule(doc, S1), doc, today)).toBe(expected);
  });
});

describe('capture-mixed', () => {
  it('makes a schedule of a ruled entry and a task of a plain one, and a replay adds neither twice', () => {
    const h = new Harness();
    const action: WorkspaceAction = {
      kind: 'capture-mixed',
      entries: [
        { id: 'plain-1', title: 'Plain' },
        { id: S1, title: 'Every day', rule: daily('2026-03-02') },
      ],
    };
    const start = workspace([]);
    const mutation = h.prepare(start, action, '2026-03-02T08:00:00.000Z');
    const doc = h.apply(start, mutation);
    expect(doc.tasks.map((x) => x.id)).toEqual(['plain-1']);
    expect(schedule(doc, S1)).toMatchObject({ title: 'Every day', version: 1, state: 'active' });
    const replayed = h.apply(doc, mutation, { replaying: true });
    expect(replayed.tasks).toEqual(doc.tasks);
    expect(replayed.schedules).toEqual(doc.schedules);
  });

  it('refuses the whole capture when a ruled entry’s date has passed', () => {
    const h = new Harness();
    const action: WorkspaceAction = {
      kind: 'capture-mixed',
      entries: [
        { id: 'p', title: 'Plain' },
        { id: S1, title: 'Late', rule: once('2026-03-01') },
      ],
    };
    expect(refusal(() => h.run(workspace([]), action, '2026-03-02T08:00:00.000Z'))).toBe(pastDateMessage);
  });
});
