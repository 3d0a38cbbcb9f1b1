// Random action sequences over every kind: each step must leave its (frozen) input as it was and
// share the tasks it did not change, and replaying the accepted mutations must give the document
// their direct application gave.
import { describe, expect, it } from 'vitest';
import { actionKinds, type ActionKind, type Mutation, type WorkspaceAction } from './actions';
import { applyMutation, prepareMutation, replayMutations, replayStep } from './reducer';
import { newWorkspaceDocument } from './policies';
import { DomainError, type PlanningItem, type WorkspaceDocument } from './records';
import { deepFreeze, mulberry32, task } from './reducer.testkit';

const CLOCK = '2026-03-20T12:00:00.000Z';
const START = Date.parse('2026-03-02T08:00:00.000Z');
const at = (step: number) => new Date(START + step * 47 * 60_000).toISOString();
const uuid = (group: number, n: number) => `00000000-0000-4000-${8000 + group}-${String(n).padStart(12, '0')}`;

/** A guest list, or an account list whose passes are shared (versioned, focus time credited). */
function startDoc(shared: boolean): WorkspaceDocument {
  const tasks = ['a', 'b', 'c', 'd', 'e', 'f'].map((id, i) =>
    task(id, `Task ${id}`, i + 1, i % 3 === 0 ? { note: `Note ${id}` } : {}),
  );
  const doc: WorkspaceDocument = {
    ...newWorkspaceDocument('Europe/Berlin'),
    configured: true,
    tasks,
    planning: [parentItem(GOAL, 'goal', null), parentItem(MILESTONE, 'milestone', GOAL)],
  };
  if (shared) {
    doc.accountId = 'account-1';
    doc.focusSyncVersion = 1;
    doc.features = ['focus-methods'];
  }
  return deepFreeze(doc);
}

const GOAL = uuid(3, 1);
const MILESTONE = uuid(3, 2);

function parentItem(id: string, kind: 'goal' | 'milestone', parentId: string | null): PlanningItem {
  return {
    id,
    kind,
    title: `A ${kind}`,
    status: 'active',
    version: 1,
    createdAt: at(0),
    position: 0,
    current: 0,
    target: null,
    startDate: null,
    targetDate: null,
    parentId,
    releasedAt: null,
    releasedWeek: null,
  };
}

function plannedAction(step: number, rnd: () => number): PlanningItem {
  return {
    id: uuid(1, step),
    kind: 'action',
    title: `Planned ${step}`,
    status: 'active',
    version: 0,
    createdAt: at(step),
    position: step,
    current: 0,
    target: null,
    startDate: null,
    targetDate: null,
    weekDate: rnd() < 0.5 ? '2026-03-02' : '2026-03-30',
    parentId: MILESTONE,
    taskId: uuid(2, step),
    releasedAt: null,
    releasedWeek: null,
  };
}

function randomAction(doc: WorkspaceDocument, rnd: () => number, step: number): WorkspaceAction {
  const pick = <T>(items: readonly T[]): T => items[Math.floor(rnd() * items.length)]!;
  const anyTask = () => (doc.tasks.length > 0 ? pick(doc.tasks).id : 'missing');
  const crossedTask = () => doc.tasks.find((t) => t.completed)?.id ?? anyTask();
  const schedule = (doc.schedules ?? []).find((s) => s.state === 'active');
  const pass = doc.pass;
  const roll = rnd();
  if (roll < 0.06) return { kind: 'capture', titles: [`New ${step}`, ...(rnd() < 0.3 ? [`Other ${step}`] : [])] };
  if (roll < 0.08) return { kind: 'capture', taskId: crossedTask(), titles: [], continueTitle: `On ${step}` };
  if (roll < 0.11) return { kind: 'cross-list', taskId: anyTask() };
  if (roll < 0.13) return { kind: 'rename', taskId: anyTask(), titles: [`Renamed ${step}`] };
  if (roll < 0.15) return { kind: 'note', taskId: anyTask(), note: rnd() < 0.3 ? '' : `Note ${step}` };
  if (roll < 0.17) return { kind: 'remove', taskId: anyTask() };
  if (roll < 0.19) {
    const trail = doc.tasks.find((t) => t.attempts.some((a) => a.outcome === 'continued'));
    const attempt = trail?.attempts.find((a) => a.outcome === 'continued');
    return { kind: 'remove', taskId: trail?.id ?? anyTask(), attemptId: attempt?.id ?? 'none' };
  }
  if (roll < 0.21) return { kind: 'put-first', taskId: anyTask() };
  if (roll < 0.23) return { kind: 'undo-put-first', taskId: anyTask() };
  if (roll < 0.25 && doc.captureBatches.length > 0) return { kind: 'undo', batchId: pick(doc.captureBatches).id };
  if (roll < 0.27)
    return {
      kind: 'follow-up',
      taskId: crossedTask(),
      titles: [`Follow-up ${step}`],
      ...(rnd() < 0.5 ? { continueTitle: `Carry on ${step}` } : {}),
    };
  if (roll < 0.29) return { kind: 'capture-mixed', entries: [{ id: `mixed-${step}`, title: `Mixed ${step}` }] };
  if (roll < 0.3) return { kind: 'settings', weekStartsOn: pick([0, 1, 6]), pickDelayMs: pick([0, 700]) };
  if (roll < 0.31) return { kind: 'setup', timezone: 'Europe/Berlin', merge: true, titles: [`Setup ${step}`] };
  if (roll < 0.33)
    return {
      kind: 'schedule-save',
      schedule: {
        id: `sched-${step}`,
        title: `Every week ${step}`,
        rule: { frequency: 'week', interval: 1, firstDate: '2026-04-06' },
      },
      ...(rnd() < 0.5 ? { taskId: anyTask() } : {}),
    };
  if (roll < 0.35 && schedule) {
    const base = { scheduleId: schedule.id, scheduleVersion: schedule.version };
    return pick<WorkspaceAction>([
      { kind: 'schedule-delete', ...base },
      { kind: 'schedule-now', ...base, occurrence: schedule.occurrence },
      { kind: 'schedule-release', ...base, occurrence: schedule.occurrence },
    ]);
  }
  if (roll < 0.37) return { kind: 'planning-save', planningItem: plannedAction(step, rnd) };
  if (roll < 0.38) return { kind: 'planning-release' };
  if (roll < 0.39)
    return {
      kind: 'horizon',
      horizon: { period: 'month', key: '2026-03', title: `Goal ${step}`, target: 5, current: step % 5 },
    };
  if (roll < 0.4)
    return {
      kind: 'record-pass',
      passHistory: { id: `recorded-${step}`, startedAt: at(step - 1), finishedAt: at(step), candidateIds: [anyTask()] },
    };
  if (roll < 0.43) return { kind: 'cancel' };
  if (!pass || pass.phase === 'done') return { kind: 'start' };
  const wrong = rnd() < 0.1;
  switch (pass.phase) {
    case 'choosing': {
      const shown = wrong ? anyTask() : (pass.candidates[pass.cursor] ?? anyTask());
      return pick<WorkspaceAction>([
        { kind: 'dot', taskId: shown },
        { kind: 'skip', taskId: shown },
        { kind: 'dot', taskId: shown },
        { kind: 'previous', taskId: shown },
      ]);
    }
    case 'focus': {
      const focused = wrong ? anyTask() : (pass.dots[pass.activeIndex] ?? anyTask());
      return pick<WorkspaceAction>([
        { kind: 'cross', taskId: focused },
        { kind: 'cross', taskId: focused },
        { kind: 'pause', taskId: focused },
        { kind: 'resume', taskId: focused },
      ]);
    }
    case 'crossed': {
      const crossedId = wrong ? anyTask() : (pass.crossedTaskId ?? anyTask());
      const titles = rnd() < 0.3 ? [`Follow-up ${step}`] : [];
      return rnd() < 0.5
        ? { kind: 'advance', taskId: crossedId, titles }
        : { kind: 'advance', taskId: crossedId, titles, continueTitle: `Again ${step}` };
    }
  }
}

/** Only a shared pass takes new tasks on a replay; a device pass saw them when they were added. */
const addsToDevicePass = (doc: WorkspaceDocument, action: WorkspaceAction): boolean =>
  doc.pass?.phase === 'choosing' &&
  doc.pass.version === undefined &&
  (action.kind === 'capture' || action.kind === 'capture-mixed');

interface Walk {
  final: WorkspaceDocument;
  mutations: Mutation[];
  applied: Set<ActionKind>;
}

// A walk is the same for the same seed; the coverage test reuses the replay tests' walks.
const walks = new Map<string, Walk>();
function walk(seed: number, shared: boolean): Walk {
  const key = `${seed}:${shared}`;
  let found = walks.get(key);
  if (!found) walks.set(key, (found = walkOnce(seed, shared)));
  return found;
}

function walkOnce(seed: number, shared: boolean): Walk {
  const rnd = mulberry32(seed);
  let doc = startDoc(shared);
  const mutations: Mutation[] = [];
  const applied = new Set<ActionKind>();
  let ids = 0;
  for (let step = 1; step <= 160; step += 1) {
    const action = randomAction(doc, rnd, step);
    if (addsToDevicePass(doc, action)) continue;
    const mutation = deepFreeze(prepareMutation(doc, action, `m-${seed}-${step}`, at(step), () => `id-${++ids}`));
    let next: WorkspaceDocument;
    try {
      // The input is frozen: a step that writes into it throws a TypeError, not a DomainError.
      next = deepFreeze(applyMutation(doc, mutation, false, CLOCK));
    } catch (error) {
      expect(error, `${action.kind} at step ${step}`).toBeInstanceOf(DomainError);
      continue;
    }
    // A task the action does not name and that came out equal is the input's own object.
    const named = new Set([(action as { taskId?: string }).taskId, doc.pass?.dots[doc.pass.activeIndex]]);
    const before = new Map(doc.tasks.map((t) => [t.id, t]));
    for (const t of next.tasks) {
      const old = before.get(t.id);
      if (old && !named.has(t.id) && action.kind !== 'undo' && JSON.stringify(old) === JSON.stringify(t)) {
        expect(t, `${t.id} after ${action.kind} at step ${step}`).toBe(old);
      }
    }
    mutations.push(mutation);
    applied.add(action.kind);
    doc = next;
  }
  return { final: doc, mutations, applied };
}

const seeds = Array.from({ length: 30 }, (_, i) => 7000 + i);

describe('replaying random action sequences', () => {
  it.each(seeds.flatMap((seed) => [[seed, false] as const, [seed, true] as const]))(
    'seed %i (shared passes: %s) replays to the directly applied document',
    (seed, shared) => {
      const { final, mutations } = walk(seed, shared);
      expect(mutations.length).toBeGreaterThan(60);
      const replay = replayMutations(startDoc(shared), mutations, CLOCK);
      expect(replay.refused).toEqual([]);
      expect(replay.document).toEqual(final);
    },
  );

  it('together the sequences apply every kind of action', () => {
    const applied = new Set<ActionKind>();
    for (const seed of seeds)
      for (const shared of [false, true]) for (const k of walk(seed, shared).applied) applied.add(k);
    expect(actionKinds.filter((kind) => !applied.has(kind))).toEqual([]);
  });
});

describe('replayMutations', () => {
  const doc = startDoc(false);
  const prepare = (action: WorkspaceAction, id: string, base = doc) =>
    prepareMutation(base, action, id, at(1), () => `${id}-t`);

  it('leaves a refused mutation out, applies the rest, and keeps the document before it whole', () => {
    const capture = prepare({ kind: 'capture', titles: ['Later one'] }, 'm1');
    // Refused part way: the swipe setting is written before the delay is found invalid.
    const refused = deepFreeze(prepare({ kind: 'settings', swipeToPickEnabled: false, pickDelayMs: 12 }, 'm2'));
    const rename = prepare({ kind: 'rename', taskId: 'a', titles: ['Renamed'] }, 'm3');
    const { document, refused: left } = replayMutations(doc, [capture, refused, rename], CLOCK);
    expect(left).toEqual([refused]);
    expect(document.tasks.map((t) => t.title)).toEqual([
      'Renamed',
      'Task b',
      'Task c',
      'Task d',
      'Task e',
      'Task f',
      'Later one',
    ]);
    expect(document.swipeToPickEnabled).toBe(doc.swipeToPickEnabled);
    expect(() => replayStep(doc, refused)).toThrow(DomainError);
  });

  it('counts the week scores once, for the clock it is given', () => {
    const cross = prepare({ kind: 'cross-list', taskId: 'b' }, 'm1');
    expect(replayMutations(doc, [cross], '2026-03-02T12:00:00.000Z').document).toMatchObject({
      weekScore: 1,
      previousWeekScore: 0,
    });
    expect(replayMutations(doc, [cross], '2026-03-09T12:00:00.000Z').document).toMatchObject({
      weekScore: 0,
      previousWeekScore: 1,
    });
    expect(replayMutations(doc, [], CLOCK).document).not.toBe(doc);
  });
});
