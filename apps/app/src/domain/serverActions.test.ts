import { describe, expect, it } from 'vitest';
import type { Mutation, WorkspaceAction } from './actions';
import { defaultFocusSettings, withPreset } from './policies';
import type { WorkspaceDocument } from './records';
import { Harness, task, workspace } from './reducer.testkit';
import { applyMutation } from './reducer';
import { effectOfAction, guestPassHandover, replayQueue, toServerActions, type ServerAction } from './serverActions';

const T = (minute: number) => new Date(Date.parse('2026-03-04T10:00:00.000Z') + minute * 60_000).toISOString();

/** Two open tasks and a pass that ends; an account document makes every new pass shared. */
function listDoc(shared: boolean): WorkspaceDocument {
  const focusSettings = { ...defaultFocusSettings, ...withPreset({}, 'final-version') };
  return workspace(
    [task('a', 'Write report', 1), task('b', 'Call plumber', 2)],
    shared ? { focusSettings, accountId: 'u1', focusSyncVersion: 1, features: ['focus-methods'] } : { focusSettings },
  );
}

/** Runs the actions in order and answers, per step, the kinds the service is told. */
function told(shared: boolean, actions: WorkspaceAction[]): string[][] {
  const h = new Harness();
  let doc = listDoc(shared);
  let fresh = 0;
  return actions.map((action, i) => {
    const mutation = h.prepare(doc, action, T(i));
    const after = applyMutation(doc, mutation, false, T(i));
    const out = toServerActions(doc, after, mutation, () => `fresh-${++fresh}`);
    doc = after;
    return out.map((a) => (a.mutationId.startsWith('fresh-') ? `${a.kind} (own id)` : a.kind));
  });
}

// Start with the first task picked, skip the second, cross the first off and move on: done.
const wholePass: WorkspaceAction[] = [
  { kind: 'start' },
  { kind: 'skip', taskId: 'b' },
  { kind: 'pause', taskId: 'a' },
  { kind: 'cross', taskId: 'a' },
  { kind: 'advance', taskId: 'a', titles: ['Post it'] },
];

describe('toServerActions', () => {
  it('tells the service of a device pass only by its record and the list changes it made', () => {
    expect(told(false, wholePass)).toEqual([
      ['record-pass'],
      [],
      [],
      ['cross-list'],
      ['capture', 'record-pass (own id)'],
    ]);
  });

  it('sends every step of a shared pass as it is', () => {
    expect(told(true, wholePass)).toEqual([['start'], ['skip'], ['pause'], ['cross'], ['advance']]);
  });

  it('sends list actions as they are and an empty advance as nothing', () => {
    const [, , , , advance] = told(false, [...wholePass.slice(0, 4), { kind: 'advance', taskId: 'a', titles: [] }]);
    expect(advance).toEqual(['record-pass (own id)']);
    expect(told(false, [{ kind: 'rename', taskId: 'a', titles: ['Renamed'] }])).toEqual([['rename']]);
  });
});

describe('effectOfAction', () => {
  const envelope = { revision: 3, occurredAt: T(0) };
  it.each<[string, ServerAction, object | undefined]>([
    [
      'a crossing-off keeps its completion id',
      {
        kind: 'cross',
        mutationId: 'm',
        ...envelope,
        taskId: 'a',
        completionId: 'c1',
        passId: 'p',
        expectedPassVersion: 2,
      },
      { kind: 'cross-list', mutationId: 'new', ...envelope, taskId: 'a', completionId: 'c1' },
    ],
    [
      'an advance keeps what it added and continued',
      {
        kind: 'advance',
        mutationId: 'm',
        ...envelope,
        taskId: 'a',
        attemptId: 'c1',
        tasks: [{ id: 'n', title: 'New' }],
        continueTitle: 'Again',
        passId: 'p',
        expectedPassVersion: 3,
      },
      {
        kind: 'capture',
        mutationId: 'new',
        ...envelope,
        tasks: [{ id: 'n', title: 'New' }],
        taskId: 'a',
        attemptId: 'c1',
        continueTitle: 'Again',
      },
    ],
    [
      'an advance that added nothing has none',
      { kind: 'advance', mutationId: 'm', ...envelope, taskId: 'a', tasks: [], passId: 'p' },
      undefined,
    ],
    ['a choosing step has none', { kind: 'dot', mutationId: 'm', ...envelope, taskId: 'a', passId: 'p' }, undefined],
  ])('%s', (_name, action, effect) => {
    expect(effectOfAction(action, 'new')).toEqual(effect);
  });
});

describe('replayQueue', () => {
  it('replays the steps of a pass moved on elsewhere as their effects, and drops what no longer applies', () => {
    const h = new Harness();
    let doc = listDoc(true);
    const queue: Mutation[] = [];
    for (const [i, action] of wholePass.slice(0, 4).entries()) {
      const mutation = h.prepare(doc, action, T(i));
      doc = applyMutation(doc, mutation, false, T(i));
      queue.push(mutation);
    }
    const rename = h.prepare(doc, { kind: 'rename', taskId: 'b', titles: ['Call Ana'] }, T(9));
    const removeMissing = h.prepare(doc, { kind: 'note', taskId: 'b', note: 'n' }, T(10));

    // The service's copy has no pass: the skip is refused, which puts the pass under recovery.
    const base = listDoc(true);
    const entries = [...queue.slice(1), rename, removeMissing].map((action) => ({ action, recovering: false }));
    const replayed = replayQueue(base, entries);
    expect(replayed.pass).toBeNull();
    expect(replayed.tasks.map((t) => [t.id, t.title, t.completed])).toEqual([
      ['a', 'Write report', true],
      ['b', 'Call Ana', false],
    ]);
    // The crossing-off kept its id: the service recognises it when the effect is sent.
    expect(replayed.tasks[0]!.attempts.map((a) => a.id)).toEqual([(queue[3] as { completionId: string }).completionId]);

    // Marked for recovery from the start: the same result, without trying the step itself.
    const marked = replayQueue(base, [
      { action: queue[3]!, recovering: true },
      { action: rename, recovering: false },
    ]);
    expect(marked.tasks.map((t) => [t.id, t.completed])).toEqual([
      ['a', true],
      ['b', false],
    ]);
  });
});

describe('guestPassHandover', () => {
  type Stage = 'none' | 'under way' | 'done';
  /** The list document with its pass at a stage: none, just started, or run to its end. */
  function at(stage: Stage, shared: boolean): WorkspaceDocument {
    const h = new Harness();
    const steps = stage === 'none' ? [] : stage === 'done' ? wholePass : wholePass.slice(0, 2);
    return steps.reduce((doc, action, i) => h.run(doc, action, T(i)), listDoc(shared));
  }
  const NOW = T(30);

  it.each([
    { guest: 'none', account: 'none', outcome: 'nothing' },
    { guest: 'done', account: 'none', outcome: 'nothing' },
    { guest: 'none', account: 'under way', outcome: 'nothing' },
    { guest: 'under way', account: 'none', outcome: 'carried' },
    { guest: 'under way', account: 'done', outcome: 'carried' },
    { guest: 'under way', account: 'under way', outcome: 'ended' },
  ] as { guest: Stage; account: Stage; outcome: string }[])(
    'guest pass $guest, account pass $account → $outcome',
    ({ guest, account, outcome }) => {
      const guestDoc = at(guest, false);
      const accountDoc = { ...at(account, true), revision: 12 };
      const handover = guestPassHandover(accountDoc, guestDoc, NOW, 'ends-guest-pass');
      expect(handover.carried ? 'carried' : handover.ended ? 'ended' : 'nothing').toBe(outcome);
      if (handover.carried) expect(handover.carried).toEqual(guestDoc.pass);
      if (handover.ended) {
        const entry = guestDoc.passHistory.find((candidate) => candidate.id === guestDoc.pass!.id)!;
        expect(entry.finishedAt).toBeNull();
        expect(handover.ended).toEqual({
          kind: 'record-pass',
          mutationId: 'ends-guest-pass',
          revision: 12,
          occurredAt: NOW,
          passHistory: { ...entry, finishedAt: NOW },
        });
      }
    },
  );
});
