import { describe, expect, it } from 'vitest';
import type { WorkspaceAction } from './actions';
import {
  actionOnlyFieldsMessage,
  dueActions,
  horizonProgressMessage,
  invalidParentMessage,
  invalidPeriodMessage,
  invalidPlanningDateMessage,
  invalidPlanningIdMessage,
  invalidPlanningItemMessage,
  invalidProgressMessage,
  legacyPlanningId,
  planChangedMessage,
  planningIdentityMessage,
  planningWithLegacy,
  targetBeforeStartMessage,
  taskIdentityTakenMessage,
} from './planning';
import { Harness, deepFreeze, refusal, task, workspace } from './reducer.testkit';
import type { Horizon, PlanningItem, WorkspaceDocument } from './records';

const id = (n: number) => `a0000000-0000-4000-8000-${String(n).padStart(12, '0')}`;
const taskIdOf = (n: number) => `b0000000-0000-4000-8000-${String(n).padStart(12, '0')}`;

function item(kind: PlanningItem['kind'], n: number, extra: Partial<PlanningItem> = {}): PlanningItem {
  return {
    id: id(n),
    kind,
    title: `${kind} ${n}`,
    status: 'active',
    version: 1,
    createdAt: `2026-01-0${n % 9 || 1}T00:00:00.000Z`,
    position: 0,
    current: 0,
    target: null,
    startDate: null,
    targetDate: null,
    parentId: null,
    releasedAt: null,
    releasedWeek: null,
    ...(kind === 'action' ? { taskId: taskIdOf(n) } : {}),
    ...extra,
  };
}

const goal = item('goal', 1, { createdAt: '2026-01-01T00:00:00.000Z' });
const early = item('milestone', 2, { parentId: goal.id, createdAt: '2026-01-02T00:00:00.000Z' });
const late = item('milestone', 3, { parentId: goal.id, createdAt: '2026-01-03T00:00:00.000Z' });
const archived = item('milestone', 4, { parentId: goal.id, status: 'archived' });

// Monday 2026-03-02 is this week; 2026-02-23 last week; 2026-03-09 next week.
const thisWeekLate = item('action', 5, { parentId: late.id, weekDate: '2026-03-04', position: 0 });
const thisWeekEarly = item('action', 6, { parentId: early.id, weekDate: '2026-03-05', position: 9 });
const lastWeek = item('action', 7, { parentId: early.id, weekDate: '2026-02-24' });
const underArchived = item('action', 8, { parentId: archived.id, weekDate: '2026-03-02' });
const nextWeek = item('action', 9, { parentId: early.id, weekDate: '2026-03-09' });
const released = item('action', 10, {
  parentId: early.id,
  weekDate: '2026-02-16',
  releasedAt: '2026-02-16T08:00:00.000Z',
  releasedWeek: '2026-02-16',
});

const plan = [goal, early, late, archived, thisWeekLate, thisWeekEarly, lastWeek, underArchived, nextWeek, released];
const MONDAY = '2026-03-02T08:00:00.000Z';

function planned(extra: Partial<WorkspaceDocument> = {}): WorkspaceDocument {
  return workspace([task('put-first', 'First', -2), task('b', 'B', 5)], { planning: plan, ...extra });
}

describe('mirroring the legacy horizons', () => {
  const quarter: Horizon = { period: 'quarter', key: '2025-Q1', title: 'Ship it', target: 10, current: 3 };
  const month: Horizon = { period: 'month', key: '2025-02', title: 'Beta', target: null, current: 0 };

  it('mirrors a quarter as a goal and its month as a milestone under it', () => {
    const items = planningWithLegacy({ horizons: [month, quarter] });
    expect(items).toEqual([
      {
        id: 'legacy:quarter:2025-Q1',
        kind: 'goal',
        title: 'Ship it',
        status: 'active',
        version: 0,
        createdAt: '2025-01-01T00:00:00Z',
        position: 0,
        current: 3,
        target: 10,
        startDate: '2025-01-01',
        targetDate: '2025-03-31',
        parentId: null,
      },
      {
        id: 'legacy:month:2025-02',
        kind: 'milestone',
        title: 'Beta',
        status: 'active',
        version: 0,
        createdAt: '2025-02-01T00:00:00Z',
        position: 0,
        current: 0,
        target: null,
        startDate: '2025-02-01',
        targetDate: '2025-02-28',
        parentId: 'legacy:quarter:2025-Q1',
      },
    ]);
  });

  it.each<[string, Horizon, string, string, string | null]>([
    ['a month without its quarter', { ...month, key: '2024-02' }, '2024-02-01', '2024-02-29', null],
    ['the last quarter', { ...quarter, key: '2025-Q4' }, '2025-10-01', '2025-12-31', null],
    ['December', { ...month, key: '2025-12' }, '2025-12-01', '2025-12-31', null],
  ])('spans %s', (_name, horizon, start, end, parent) => {
    expect(planningWithLegacy({ horizons: [horizon] })[0]).toMatchObject({
      startDate: start,
      targetDate: end,
      parentId: parent,
    });
  });

  it('keeps an existing mirror as it is and sorts every item by creation time, then id', () => {
    const kept = { ...planningWithLegacy({ horizons: [quarter] })[0]!, title: 'Edited on the service', version: 4 };
    const newer = item('goal', 11, { createdAt: '2025-01-01T00:00:00.000Z', id: 'z-goal' });
    const older = item('goal', 12, { createdAt: '2024-12-31T23:59:59.999Z' });
    const items = planningWithLegacy({ horizons: [quarter], planning: [newer, kept, older] });
    expect(items.map((i) => i.id)).toEqual([older.id, 'legacy:quarter:2025-Q1', 'z-goal']);
    expect(items[1]).toMatchObject({ title: 'Edited on the service', version: 4 });
  });

  it('runs on every mutation and leaves the input alone', () => {
    const h = new Harness();
    const doc = workspace([], { horizons: [quarter, month] });
    const after = h.run(doc, { kind: 'capture', titles: ['Any change'] }, MONDAY);
    expect(after.planning!.map((i) => i.id)).toEqual(['legacy:quarter:2025-Q1', 'legacy:month:2025-02']);
    expect(doc.planning).toBeUndefined();
  });
});

describe('a malformed horizon from the service', () => {
  const malformed: Horizon[] = [
    { period: 'month', key: '2025-13', title: 'Month 13', target: null, current: 0 },
    { period: 'quarter', key: '2025-Q5', title: 'Quarter 5', target: null, current: 0 },
    { period: 'week' as never, key: '2025-W01', title: 'A week', target: null, current: 0 },
    { period: 'month', key: 202503 as never, title: 'A number', target: null, current: 0 },
  ];

  it('is left out of the mirrors, and every later mutation still works', () => {
    const h = new Harness();
    let doc = workspace([task('a', 'A', 1)], {
      horizons: [...malformed, { period: 'month', key: '2026-03', title: 'Good', target: null, current: 0 }],
    });
    const actions: WorkspaceAction[] = [
      { kind: 'capture', titles: ['New'] },
      { kind: 'rename', taskId: 'a', titles: ['Renamed'] },
      { kind: 'cross-list', taskId: 'a' },
      { kind: 'planning-release' },
      { kind: 'horizon', horizon: { period: 'month', key: '2026-03', title: 'Good, renamed', target: 5, current: 1 } },
    ];
    for (const action of actions) doc = h.run(doc, action, MONDAY);
    expect(doc.planning!.map((i) => [i.id, i.title])).toEqual([['legacy:month:2026-03', 'Good, renamed']]);
    expect(doc.horizons).toHaveLength(5);
  });

  it.each<[string, Horizon]>(malformed.map((h) => [`${String(h.period)} ${String(h.key)}`, h]))(
    'cannot be stored by a horizon mutation (%s)',
    (_name, horizon) => {
      expect(refusal(() => new Harness().run(workspace([]), { kind: 'horizon', horizon }, MONDAY))).toBe(
        invalidPeriodMessage,
      );
    },
  );
});

describe('due actions and planning-release', () => {
  it('lists the live actions whose week has begun, newest week first, then by goal, milestone, position and id', () => {
    expect(dueActions(planned(), MONDAY).map((a) => a.id)).toEqual([thisWeekEarly.id, thisWeekLate.id, lastWeek.id]);
  });

  it('waits for the week to begin in the workspace’s zone and by its week start', () => {
    const doc = planned({ planning: [goal, early, nextWeek] });
    // Monday 2026-03-09 begins at 2026-03-08T17:00Z in Bangkok.
    expect(dueActions({ ...doc, timezone: 'Asia/Bangkok' }, '2026-03-08T16:59:00.000Z')).toEqual([]);
    expect(dueActions({ ...doc, timezone: 'Asia/Bangkok' }, '2026-03-08T17:00:00.000Z').map((a) => a.id)).toEqual([
      nextWeek.id,
    ]);
    // With weeks starting on Sunday, the week of Monday 9 March begins on the 8th.
    expect(dueActions({ ...doc, weekStartsOn: 0 }, '2026-03-08T08:00:00.000Z').map((a) => a.id)).toEqual([nextWeek.id]);
  });

  it('puts the released actions above every task, newest week first, and marks them released', () => {
    const h = new Harness();
    const doc = h.run(planned(), { kind: 'planning-release' }, MONDAY);
    expect(doc.tasks.map((t) => [t.id, t.position])).toEqual([
      [taskIdOf(6), -5],
      [taskIdOf(5), -4],
      [taskIdOf(7), -3],
      ['put-first', -2],
      ['b', 5],
    ]);
    expect(doc.tasks[0]).toEqual({
      id: taskIdOf(6),
      title: 'action 6',
      completed: false,
      createdAt: MONDAY,
      firstWritten: MONDAY,
      position: -5,
      continuationOf: null,
      followUpOf: null,
      attempts: [],
      milestoneId: early.id,
      plannedActionId: thisWeekEarly.id,
      plannedWeek: '2026-03-02',
      arrivedAt: MONDAY,
    });
    expect(doc.tasks[2]).toMatchObject({ plannedWeek: '2026-02-23' });
    const stored = doc.planning!.find((i) => i.id === lastWeek.id)!;
    expect(stored).toMatchObject({ releasedAt: MONDAY, releasedWeek: '2026-02-23', version: 2 });
    expect(dueActions(doc, MONDAY)).toEqual([]);
    // Released once: a second release changes nothing.
    const again = h.run(doc, { kind: 'planning-release' }, '2026-03-02T09:00:00.000Z');
    expect(again.tasks).toEqual(doc.tasks);
    expect(again.planning).toEqual(doc.planning);
  });

  it('marks an action whose task already exists released without adding it twice', () => {
    const doc = workspace([task(taskIdOf(7), 'Already here', 1)], { planning: [goal, early, lastWeek] });
    const after = new Harness().run(doc, { kind: 'planning-release' }, MONDAY);
    expect(after.tasks.map((t) => t.id)).toEqual([taskIdOf(7)]);
    expect(after.planning!.find((i) => i.id === lastWeek.id)!.releasedAt).toBe(MONDAY);
  });
});

describe('planning-save', () => {
  const fresh = (extra: Partial<PlanningItem>): PlanningItem =>
    item('action', 20, { version: 0, parentId: early.id, weekDate: '2026-03-16', ...extra });

  it('creates an item at version 1 stamped now, and updates it keeping its creation time', () => {
    const h = new Harness();
    let doc = h.run(planned(), { kind: 'planning-save', planningItem: fresh({ title: '  Draft outline  ' }) }, MONDAY);
    let saved = doc.planning!.find((i) => i.id === id(20))!;
    expect(saved).toMatchObject({
      title: 'Draft outline',
      version: 1,
      createdAt: MONDAY,
      releasedAt: null,
      releasedWeek: null,
    });
    doc = h.run(
      doc,
      { kind: 'planning-save', planningItem: { ...saved, title: 'Outline', position: 3 } },
      '2026-03-03T08:00:00.000Z',
    );
    saved = doc.planning!.find((i) => i.id === id(20))!;
    expect(saved).toMatchObject({ title: 'Outline', position: 3, version: 2, createdAt: MONDAY });
  });

  it('keeps the stored fields the given item lacks', () => {
    const h = new Harness();
    const { startDate: _s, targetDate: _t, ...partial } = { ...goal, title: 'Renamed goal' };
    const doc = h.run(
      planned({ planning: [{ ...goal, startDate: '2026-01-01', targetDate: '2026-03-31' }] }),
      { kind: 'planning-save', planningItem: partial as PlanningItem },
      MONDAY,
    );
    expect(doc.planning![0]).toMatchObject({
      title: 'Renamed goal',
      startDate: '2026-01-01',
      targetDate: '2026-03-31',
      version: 2,
    });
  });

  it.each<[string, PlanningItem, string]>([
    ['no item', null as never, invalidPlanningItemMessage],
    ['an unknown kind', fresh({ kind: 'task' as never }), invalidPlanningItemMessage],
    ['an unknown status', fresh({ status: 'paused' as never }), invalidPlanningItemMessage],
    ['a stale version', { ...goal, version: 0 }, planChangedMessage],
    ['a new item with a version', fresh({ version: 1 }), planChangedMessage],
    ['a released action', { ...released, title: 'Changed' }, planChangedMessage],
    ['a new id that is not a UUID', fresh({ id: 'legacy:goal' }), invalidPlanningIdMessage],
    ['a new id equal to its task id', fresh({ id: taskIdOf(20) }), invalidPlanningIdMessage],
    ['another task id', { ...thisWeekLate, taskId: taskIdOf(99) }, planningIdentityMessage],
    ['another kind', { ...goal, kind: 'milestone' }, planningIdentityMessage],
    ['a blank title', fresh({ title: '  ' }), 'Enter a title between 1 and 500 characters'],
    ['a position that is not whole', fresh({ position: 1.5 }), invalidProgressMessage],
    ['negative progress', fresh({ current: -1 }), invalidProgressMessage],
    ['a target below the progress', fresh({ current: 5, target: 4 }), invalidProgressMessage],
    ['a target of zero', fresh({ target: 0 }), invalidProgressMessage],
    ['a target too large', fresh({ target: 2_147_483_648 }), invalidProgressMessage],
    ['an impossible week date', fresh({ weekDate: '2026-02-30' }), invalidPlanningDateMessage],
    ['a start date out of range', fresh({ startDate: '1899-12-31' }), invalidPlanningDateMessage],
    [
      'a target date before the start',
      fresh({ startDate: '2026-03-10', targetDate: '2026-03-09' }),
      targetBeforeStartMessage,
    ],
    ['a goal with a parent', item('goal', 21, { version: 0, parentId: goal.id }), invalidParentMessage],
    ['a milestone under a milestone', item('milestone', 21, { version: 0, parentId: early.id }), invalidParentMessage],
    ['an action under a goal', fresh({ parentId: goal.id }), invalidParentMessage],
    ['an action without a week', fresh({ weekDate: undefined }), invalidParentMessage],
    ['an action whose task id is not a UUID', fresh({ taskId: 'task-1' }), invalidParentMessage],
    [
      'a milestone with a week',
      item('milestone', 21, { version: 0, parentId: goal.id, weekDate: '2026-03-02' }),
      actionOnlyFieldsMessage,
    ],
    ['a goal with a task id', item('goal', 21, { version: 0, taskId: taskIdOf(21) }), actionOnlyFieldsMessage],
    ['a task id another action has', fresh({ taskId: taskIdOf(5) }), taskIdentityTakenMessage],
  ])('refuses %s', (_name, planningItem, message) => {
    expect(refusal(() => new Harness().run(planned(), { kind: 'planning-save', planningItem }, MONDAY))).toBe(message);
  });

  it('refuses a task id that a task of the list has', () => {
    const doc = planned();
    const taken = deepFreeze({ ...doc, tasks: [...doc.tasks, task(taskIdOf(20), 'Taken', 9)] });
    expect(refusal(() => new Harness().run(taken, { kind: 'planning-save', planningItem: fresh({}) }, MONDAY))).toBe(
      taskIdentityTakenMessage,
    );
  });

  it('accepts a milestone under a mirrored quarter goal', () => {
    const doc = workspace([], {
      horizons: [{ period: 'quarter', key: '2026-Q1', title: 'Q', target: null, current: 0 }],
    });
    const milestone = item('milestone', 22, { version: 0, parentId: legacyPlanningId('quarter', '2026-Q1') });
    const after = new Harness().run(doc, { kind: 'planning-save', planningItem: milestone }, MONDAY);
    expect(after.planning!.map((i) => i.id)).toContain(id(22));
  });
});

describe('horizon', () => {
  const key = { period: 'month', key: '2026-03' } as const;
  const stored = workspace([], { horizons: [{ ...key, title: 'March goal', target: 10, current: 2 }] });
  const mirror = (doc: WorkspaceDocument) => doc.planning!.find((i) => i.id === legacyPlanningId('month', '2026-03'))!;

  it('creates a horizon and its mirror at version 1', () => {
    const doc = new Harness().run(
      workspace([]),
      { kind: 'horizon', horizon: { ...key, title: ' New ', target: null, current: 0 } },
      MONDAY,
    );
    expect(doc.horizons).toEqual([{ ...key, title: 'New', target: null, current: 0 }]);
    expect(mirror(doc)).toMatchObject({ title: 'New', version: 1, target: null, current: 0 });
  });

  it.each<[string, Array<'title' | 'progress'>, { title: string; target: number | null; current: number }]>([
    ['only progress keeps the stored title', ['progress'], { title: 'March goal', target: 8, current: 4 }],
    ['only the title keeps the stored progress', ['title'], { title: 'Other', target: 10, current: 2 }],
    ['both change both', ['title', 'progress'], { title: 'Other', target: 8, current: 4 }],
  ])('%s, on the horizon and its mirror', (_name, horizonFields, expected) => {
    const doc = new Harness().run(
      stored,
      { kind: 'horizon', horizon: { ...key, title: 'Other', target: 8, current: 4 }, horizonFields },
      MONDAY,
    );
    expect(doc.horizons[0]).toEqual({ ...key, ...expected });
    expect(mirror(doc)).toMatchObject({ ...expected, version: 1 });
  });

  it.each<[string, number | null, number]>([
    ['progress above the target', 3, 4],
    ['negative progress', null, -1],
    ['a target of zero', 0, 0],
    ['fractional progress', null, 1.5],
  ])('refuses %s', (_name, target, current) => {
    expect(
      refusal(() =>
        new Harness().run(stored, { kind: 'horizon', horizon: { ...key, title: 'x', target, current } }, MONDAY),
      ),
    ).toBe(horizonProgressMessage);
  });
});
