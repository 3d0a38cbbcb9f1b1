import { describe, expect, it } from 'vitest';
import type { Mutation, WorkspaceAction } from './actions';
import { focusMethodsSupported } from './actions';
import { applyMutation, prepareMutation } from './reducer';
import { DomainError, type FocusSettings, type Pass, type WorkspaceDocument } from './records';
import { newDocumentFocusSettings } from './policies';
import { Harness, crossed, deepFreeze, idSource, refusal, task, workspace } from './reducer.testkit';

const T = '2026-03-04T10:00:00.000Z'; // a Wednesday; the week runs from Monday 2026-03-02
const LATER = '2026-03-04T10:05:00.000Z';

/** Three open tasks and one crossed off, in list order. */
function listFixture(extra: Partial<WorkspaceDocument> = {}): WorkspaceDocument {
  return workspace(
    [
      task('t1', 'Write report', 1),
      crossed('t2', 'Call plumber', 2, 'a2', '2026-03-03T09:00:00.000Z'),
      task('t3', 'Read chapter', 3, { note: 'Pages 10-20' }),
      task('t4', 'Tidy desk', 4),
    ],
    extra,
  );
}

function choosingPass(candidates: string[], extra: Partial<Pass> = {}): Pass {
  return {
    id: 'pass-1',
    phase: 'choosing',
    kind: 'pass',
    candidates,
    cursor: 0,
    dots: [],
    activeIndex: -1,
    autoSelectFirstTask: false,
    startedAt: '2026-03-04T09:00:00.000Z',
    elapsedSeconds: 0,
    focusStartedAt: null,
    crossedTaskId: null,
    startKind: 'list',
    policy: { ...newDocumentFocusSettings, requireFirst: false, loop: false, limit: null, selectionMode: 'pass' },
    ...extra,
  };
}

/** A shared pass (version 3) choosing among t1, t3, t4 with t1 at the cursor. */
function sharedFixture(): WorkspaceDocument {
  return listFixture({
    accountId: 'account-1',
    focusSyncVersion: 1,
    features: ['focus-methods'],
    pass: choosingPass(['t1', 't3', 't4'], { version: 3 }),
    passHistory: [{ id: 'pass-1', startedAt: '2026-03-04T09:00:00.000Z', finishedAt: null, candidateIds: ['t1'] }],
  });
}

describe('prepareMutation', () => {
  it('stamps the envelope and leaves the action and the document as they were', () => {
    const doc = listFixture({ revision: 41 });
    const action = deepFreeze<WorkspaceAction>({ kind: 'rename', taskId: 't1', titles: ['  Draft report  '] });
    const m = prepareMutation(doc, action, 'mutation-9', T, idSource());
    expect(m).toEqual({
      kind: 'rename',
      taskId: 't1',
      titles: ['  Draft report  '],
      mutationId: 'mutation-9',
      revision: 41,
      occurredAt: T,
    });
  });

  it.each<[string, WorkspaceAction]>([
    ['setup', { kind: 'setup', timezone: 'UTC', titles: [' One '], drafts: [{ title: 'Two', note: 'line\r\n  ' }] }],
    ['capture', { kind: 'capture', titles: [' One '], drafts: [{ title: 'Two', note: 'line\r\n  ' }] }],
  ])('%s turns titles and then drafts into new tasks with fresh ids', (_kind, action) => {
    const m = prepareMutation(listFixture(), action, 'm', T, idSource('id-')) as unknown as Record<string, unknown>;
    expect(m.tasks).toEqual([
      { id: 'id-000000000001', title: 'One' },
      { id: 'id-000000000002', title: 'Two', note: 'line' },
    ]);
    expect(m).not.toHaveProperty('titles');
    expect(m).not.toHaveProperty('drafts');
  });

  it('gives follow-ups the lineage of the last crossing-off of their task', () => {
    const m = prepareMutation(
      listFixture(),
      { kind: 'follow-up', taskId: 't2', titles: ['Book repair'], continueTitle: '  Chase plumber ' },
      'm',
      T,
      idSource('id-'),
    );
    expect(m).toMatchObject({
      attemptId: 'a2',
      continueTitle: 'Chase plumber',
      tasks: [{ id: 'id-000000000001', title: 'Book repair', origin: { taskId: 't2', attemptId: 'a2' } }],
    });
  });

  it('names no attempt for the lineage of an open task', () => {
    const m = prepareMutation(listFixture(), { kind: 'follow-up', taskId: 't1', titles: ['x'] }, 'm', T, idSource());
    expect(m).not.toHaveProperty('attemptId');
    expect((m as { tasks: unknown[] }).tasks[0]).toMatchObject({ origin: { taskId: 't1' } });
  });

  it.each<[string, WorkspaceAction, string]>([
    [
      'follow-up of a removed task',
      { kind: 'follow-up', taskId: 'gone', titles: ['x'] },
      'Original task no longer exists',
    ],
    ['advance of a removed task', { kind: 'advance', taskId: 'gone' }, 'Original task no longer exists'],
    ['a blank title', { kind: 'capture', titles: ['   '] }, 'Enter a title between 1 and 500 characters'],
    [
      'a title of 501 characters',
      { kind: 'capture', titles: ['x'.repeat(501)] },
      'Enter a title between 1 and 500 characters',
    ],
    [
      'a long note',
      { kind: 'capture', drafts: [{ title: 'x', note: 'n'.repeat(20_001) }] },
      'Keep the note under 20,000 characters',
    ],
    [
      'a blank continuation',
      { kind: 'follow-up', taskId: 't2', continueTitle: ' ' },
      'Enter a title between 1 and 500 characters',
    ],
  ])('refuses %s', (_name, action, message) => {
    expect(refusal(() => prepareMutation(listFixture(), action, 'm', T, idSource()))).toBe(message);
  });

  describe('start', () => {
    const legacyQueue = { selectionMode: 'queue', queueSize: 7 } as unknown as FocusSettings;

    it('carries the full policy for a guest workspace', () => {
      const m = prepareMutation(listFixture(), { kind: 'start' }, 'm', T, idSource('p-'));
      expect(m).toMatchObject({
        passId: 'p-000000000001',
        autoSelectFirstTask: true,
        focusSettings: newDocumentFocusSettings,
      });
      expect(m).not.toHaveProperty('sharedPass');
    });

    it('carries the legacy subset and the stored first-pick flag when the service lacks focus methods', () => {
      const doc = listFixture({ accountId: 'account-1', focusSettings: legacyQueue, autoSelectFirstTask: false });
      expect(focusMethodsSupported(doc)).toBe(false);
      const m = prepareMutation(doc, { kind: 'start' }, 'm', T, idSource());
      expect(m).toMatchObject({ autoSelectFirstTask: false });
      expect((m as { focusSettings: object }).focusSettings).toEqual({
        selectionMode: 'queue',
        queueSize: 7,
        goalLinksEnabled: false,
        goalLedStart: 'off',
        showScheduleCount: false,
        suggestCheckBack: false,
      });
    });

    it('fixes the candidates of a shared pass at preparation', () => {
      const doc = listFixture({ accountId: 'account-1', focusSyncVersion: 2, features: ['focus-methods'] });
      const m = prepareMutation(doc, { kind: 'start' }, 'm', T, idSource());
      expect(m).toMatchObject({ sharedPass: true, candidateIds: ['t1', 't3', 't4'] });
    });
  });

  describe('on a shared pass', () => {
    it.each<[string, WorkspaceAction, Record<string, unknown>]>([
      ['dot', { kind: 'dot', taskId: 't1' }, { passId: 'pass-1', expectedPassVersion: 3 }],
      ['cancel', { kind: 'cancel' }, { passId: 'pass-1', expectedPassVersion: 3 }],
      ['pause', { kind: 'pause', taskId: 't1' }, { passId: 'pass-1' }],
      [
        'dot with its own version',
        { kind: 'dot', taskId: 't1', passId: 'old', expectedPassVersion: 2 },
        { passId: 'old', expectedPassVersion: 2 },
      ],
    ])('stamps %s with the pass it was made against', (_name, action, expected) => {
      expect(prepareMutation(sharedFixture(), action, 'm', T, idSource())).toMatchObject(expected);
    });

    it('stamps no pass version on kinds outside the versioned ones', () => {
      for (const action of [
        { kind: 'pause', taskId: 't1' },
        { kind: 'rename', taskId: 't1', titles: ['x'] },
      ] as WorkspaceAction[]) {
        expect(prepareMutation(sharedFixture(), action, 'm', T, idSource())).not.toHaveProperty('expectedPassVersion');
      }
    });
  });

  it('gives cross and cross-list a fresh completion id, and cross the current pass', () => {
    const doc = listFixture({ pass: choosingPass(['t1']) });
    const ids = idSource('c-');
    expect(prepareMutation(doc, { kind: 'cross', taskId: 't1' }, 'm', T, ids)).toMatchObject({
      completionId: 'c-000000000001',
      passId: 'pass-1',
    });
    const list = prepareMutation(doc, { kind: 'cross-list', taskId: 't1' }, 'm', T, ids);
    expect(list).toMatchObject({ completionId: 'c-000000000002' });
    expect(list).not.toHaveProperty('passId');
  });

  it.each<[string, { title: string; target: number | null; current: number }, string[]]>([
    ['a new horizon', { title: 'Ship it', target: 10, current: 0 }, ['title', 'progress']],
    ['a new title', { title: 'Ship more', target: 10, current: 2 }, ['title']],
    ['new progress', { title: 'Ship it', target: 10, current: 3 }, ['progress']],
    ['a new target', { title: 'Ship it', target: 12, current: 2 }, ['progress']],
    ['nothing new', { title: 'Ship it', target: 10, current: 2 }, ['title']],
  ])('lists the horizon fields that %s changes', (name, fields, expected) => {
    const stored = { period: 'quarter' as const, key: '2026-Q1', title: 'Ship it', target: 10, current: 2 };
    const doc = listFixture({ horizons: name === 'a new horizon' ? [] : [stored] });
    const m = prepareMutation(
      doc,
      { kind: 'horizon', horizon: { period: 'quarter', key: '2026-Q1', ...fields } },
      'm',
      T,
      idSource(),
    );
    expect((m as { horizonFields: string[] }).horizonFields).toEqual(expected);
  });
});

describe('applyMutation, general steps', () => {
  const h = new Harness();

  it('never changes its input and returns a new document', () => {
    const doc = listFixture();
    const snapshot = JSON.stringify(doc);
    const next = h.run(doc, { kind: 'capture', titles: ['New'] }, T);
    expect(next).not.toBe(doc);
    expect(JSON.stringify(doc)).toBe(snapshot);
  });

  it('resets captureBatchId and recomputes the scores even for a kind it does not know', () => {
    const doc = listFixture({ captureBatchId: 'old-batch', weekScore: 99, previousWeekScore: 99 });
    const unknown = { kind: 'teleport', mutationId: 'm', revision: 0, occurredAt: T } as unknown as Mutation;
    const next = h.apply(doc, unknown);
    expect(next.captureBatchId).toBeNull();
    expect([next.weekScore, next.previousWeekScore]).toEqual([1, 0]);
    expect(next.tasks).toEqual(doc.tasks);
  });

  it('counts the week scores in the week of the wall clock, not of the mutation', () => {
    const doc = listFixture();
    // The attempt of t2 lies in the week of T; a week later it is last week's.
    const m = h.prepare(doc, { kind: 'rename', taskId: 't1', titles: ['Renamed'] }, T);
    expect(h.apply(doc, m)).toMatchObject({ weekScore: 1, previousWeekScore: 0 });
    expect(h.apply(doc, m, { clock: '2026-03-11T10:00:00.000Z' })).toMatchObject({
      weekScore: 0,
      previousWeekScore: 1,
    });
  });

  describe('shared passes', () => {
    it('refuses a step made against an older pass version and changes nothing', () => {
      const doc = sharedFixture();
      const stale = h.prepare(doc, { kind: 'dot', taskId: 't1', passId: 'pass-1', expectedPassVersion: 2 }, T);
      expect(refusal(() => h.apply(doc, stale))).toBe(
        'Focus changed on another device. Review the shared session before continuing.',
      );
    });

    it('raises the version on versioned steps only, and keeps the history candidates in step', () => {
      const doc = sharedFixture();
      const dotted = h.run(doc, { kind: 'dot', taskId: 't1' }, T);
      expect(dotted.pass?.version).toBe(4);
      expect(dotted.passHistory[0]?.candidateIds).toEqual(['t1', 't3', 't4']);
      const renamed = h.run(dotted, { kind: 'rename', taskId: 't3', titles: ['Read two chapters'] }, LATER);
      expect(renamed.pass?.version).toBe(4);
    });
  });

  it('starts the focus timer when a pass enters focus, and finishes the history of a done pass', () => {
    const one = workspace([task('t1', 'Only task', 1)]);
    const started = h.run(one, { kind: 'start' }, T);
    expect(started.pass).toMatchObject({ phase: 'focus', focusStartedAt: T, dots: ['t1'] });

    const stand = workspace([task('t1', 'A', 1), task('t2', 'B', 2)], {
      focusSettings: {
        ...newDocumentFocusSettings,
        requireFirst: false,
        loop: false,
        limit: null,
        selectionMode: 'pass',
        workFrom: 'beginning',
      },
      autoSelectFirstTask: false,
    });
    let doc = h.run(stand, { kind: 'start' }, T);
    doc = h.run(doc, { kind: 'skip', taskId: 't1' }, LATER);
    doc = h.run(doc, { kind: 'skip', taskId: 't2' }, '2026-03-04T10:06:00.000Z');
    expect(doc.pass?.phase).toBe('done');
    expect(doc.passHistory.at(-1)?.finishedAt).toBe('2026-03-04T10:06:00.000Z');
  });
});

describe('focus timer', () => {
  const h = new Harness();
  const at = (minute: number) => `2026-03-04T10:${String(minute).padStart(2, '0')}:00.000Z`;

  it('starts when a task becomes focused, and stays off after a pause until resumed', () => {
    const doc = workspace([task('t1', 'A', 1), task('t2', 'B', 2)], {
      focusSettings: { ...newDocumentFocusSettings, loop: false, limit: null, selectionMode: 'pass' },
    });
    let next = h.run(doc, { kind: 'start' }, at(0));
    expect(next.pass).toMatchObject({ phase: 'choosing', focusStartedAt: null });
    next = h.run(next, { kind: 'dot', taskId: 't2' }, at(1));
    expect(next.pass).toMatchObject({ phase: 'focus', dots: ['t1', 't2'], activeIndex: 1, focusStartedAt: at(1) });
    next = h.run(next, { kind: 'pause', taskId: 't2' }, at(3));
    expect(next.pass).toMatchObject({ focusStartedAt: null, elapsedSeconds: 120 });
    next = h.run(next, { kind: 'rename', taskId: 't2', titles: ['B, renamed'] }, at(4));
    expect(next.pass?.focusStartedAt).toBeNull();
    next = h.run(next, { kind: 'cross', taskId: 't2' }, at(5));
    next = h.run(next, { kind: 'advance', taskId: 't2' }, at(6));
    expect(next.pass).toMatchObject({ phase: 'focus', activeIndex: 0, focusStartedAt: at(6), elapsedSeconds: 0 });
  });
});

describe('settings', () => {
  const h = new Harness();

  it('stores what is given and leaves the rest', () => {
    const next = h.run(
      listFixture(),
      { kind: 'settings', weekStartsOn: 0, pickDelayMs: 350, choosingQuestion: '  Now?  ', swipeToPickEnabled: false },
      T,
    );
    expect(next).toMatchObject({
      weekStartsOn: 0,
      pickDelayMs: 350,
      choosingQuestion: 'Now?',
      swipeToPickEnabled: false,
    });
    expect(next.focusSettings).toEqual(newDocumentFocusSettings);
  });

  it('stores an emptied choosing question as empty', () => {
    expect(h.run(listFixture(), { kind: 'settings', choosingQuestion: '   ' }, T).choosingQuestion).toBe('');
  });

  it('counts the question limit in code points', () => {
    const emoji = '😀'.repeat(300);
    expect(h.run(listFixture(), { kind: 'settings', choosingQuestion: emoji }, T).choosingQuestion).toBe(emoji);
  });

  it('stores validated effective focus settings; a non-looping method also sets the first-pick flag', () => {
    const finalVersion = { ...newDocumentFocusSettings, limit: null, loop: false, requireFirst: false };
    const next = h.run(listFixture(), { kind: 'settings', focusSettings: finalVersion }, T);
    expect(next.focusSettings).toMatchObject({ loop: false, requireFirst: false, selectionMode: 'pass', limit: null });
    expect(next.autoSelectFirstTask).toBe(false);

    const looping = { ...newDocumentFocusSettings, requireFirst: false };
    const kept = h.run(listFixture(), { kind: 'settings', focusSettings: looping }, T);
    expect(kept.autoSelectFirstTask).toBe(true);
  });

  it('applies only the valid one of two settings mutations', () => {
    let doc = listFixture();
    expect(refusal(() => h.run(doc, { kind: 'settings', pickDelayMs: 500, weekStartsOn: 3 }, T))).toBe(
      'Invalid pick delay',
    );
    doc = h.run(doc, { kind: 'settings', weekStartsOn: 3 }, LATER);
    expect(doc.weekStartsOn).toBe(3);
    expect(doc).not.toHaveProperty('pickDelayMs');
  });
});

describe('setup', () => {
  const h = new Harness();
  const fresh = () => deepFreeze({ ...workspace([]), configured: false, timezone: 'UTC' });

  it('configures the workspace in the given zone with its first tasks and goals', () => {
    const next = h.run(
      fresh(),
      { kind: 'setup', timezone: 'Pacific/Auckland', titles: ['One', 'Two'], goal: ' Launch ', month: 'Draft' },
      '2026-03-31T12:30:00.000Z',
    );
    expect(next.configured).toBe(true);
    expect(next.timezone).toBe('Pacific/Auckland');
    expect(next.tasks.map((t) => [t.title, t.position])).toEqual([
      ['One', 1],
      ['Two', 2],
    ]);
    // 12:30 UTC on 31 March is already 1 April in Auckland: the second quarter.
    expect(next.horizons).toEqual([
      { period: 'quarter', key: '2026-Q2', title: 'Launch', target: null, current: 0 },
      { period: 'month', key: '2026-04', title: 'Draft', target: null, current: 0 },
    ]);
  });

  it('adds no goal for an empty goal field', () => {
    expect(h.run(fresh(), { kind: 'setup', timezone: 'UTC', titles: ['One'], goal: '  ' }, T).horizons).toEqual([]);
  });

  it('refuses a second setup, but not a merge or a replay', () => {
    const doc = listFixture();
    expect(refusal(() => h.run(doc, { kind: 'setup', timezone: 'UTC', titles: ['x'] }, T))).toBe(
      'Setup is already complete',
    );
    expect(h.run(doc, { kind: 'setup', timezone: 'UTC', titles: ['x'], merge: true }, T).tasks).toHaveLength(5);
    expect(h.run(doc, { kind: 'setup', timezone: 'UTC', titles: ['x'] }, T, { replaying: true }).tasks).toHaveLength(5);
  });

  it('keeps the zone of a configured workspace', () => {
    expect(
      h.run(listFixture(), { kind: 'setup', timezone: 'Asia/Tokyo', titles: ['x'], merge: true }, T).timezone,
    ).toBe('UTC');
  });

  it('refuses a zone the platform does not know with the platform’s message', () => {
    const message = refusal(() => h.run(fresh(), { kind: 'setup', timezone: 'Mars/Olympus', titles: ['x'] }, T));
    expect(message).toMatch(/time ?zone/i);
  });
});

describe('capture', () => {
  const h = new Harness();

  it('adds the tasks at the end as one undoable batch named after the mutation', () => {
    const next = h.run(listFixture(), { kind: 'capture', titles: ['Five', 'Six'] }, T, { mutationId: 'batch-1' });
    expect(next.tasks.slice(-2).map((t) => [t.title, t.position, t.createdAt])).toEqual([
      ['Five', 5, T],
      ['Six', 6, T],
    ]);
    expect(next.captureBatchId).toBe('batch-1');
    expect(next.captureBatches).toEqual([
      { id: 'batch-1', taskIds: next.tasks.slice(-2).map((t) => t.id), undoable: true },
    ]);
  });

  it('continues a crossed-off task without a batch', () => {
    const next = h.run(listFixture(), { kind: 'capture', taskId: 't2', continueTitle: 'Call plumber again' }, T);
    const t2 = next.tasks.find((t) => t.id === 't2')!;
    expect(t2).toMatchObject({ title: 'Call plumber again', completed: false, position: 5 });
    expect(t2.attempts[0]).toMatchObject({ outcome: 'continued', position: 2, title: 'Call plumber' });
    expect(next.captureBatchId).toBeNull();
    expect(next.captureBatches).toEqual([]);
  });

  it('adds the tasks without a batch and continues nothing when the named task is open', () => {
    const next = h.run(listFixture(), { kind: 'capture', taskId: 't1', continueTitle: 'Other', titles: ['Seven'] }, T);
    expect(next.tasks.find((t) => t.id === 't1')?.title).toBe('Write report');
    expect(next.tasks.at(-1)?.title).toBe('Seven');
    expect(next.captureBatches).toEqual([]);
  });

  it.each<[string, boolean, number | undefined, boolean]>([
    ['on this device', false, undefined, true],
    ['replayed, on this device', true, undefined, false],
    ['replayed, shared', true, 1, true],
  ])('offers new tasks to a choosing pass %s', (_name, replaying, version, offered) => {
    const pass = choosingPass(['t1', 't3'], version === undefined ? {} : { version });
    const doc = listFixture({ pass });
    const next = h.run(doc, { kind: 'capture', titles: ['Eight'] }, T, { replaying });
    const id = next.tasks.at(-1)!.id;
    expect(next.pass?.candidates.includes(id)).toBe(offered);
    // A task offered to a pass can no longer be undone with its batch.
    expect(next.captureBatches[0]?.undoable).toBe(!offered);
  });
});

describe('capture-mixed', () => {
  const h = new Harness();

  it('adds plain entries with the ids the caller made, and offers only them to a choosing pass', () => {
    const doc = listFixture({ pass: choosingPass(['t1']) });
    const m = h.prepare(
      doc,
      {
        kind: 'capture-mixed',
        entries: [
          { id: 'n1', title: ' Plain ' },
          { id: 'n2', title: 'Other' },
        ],
      },
      T,
    );
    const next = h.apply(doc, m);
    expect(next.tasks.slice(-2).map((t) => [t.id, t.title])).toEqual([
      ['n1', 'Plain'],
      ['n2', 'Other'],
    ]);
    expect(next.pass?.candidates).toEqual(['t1', 'n1', 'n2']);
    expect(next.captureBatches).toEqual([]);
    // Replayed over its own result, nothing is added twice.
    expect(h.apply(next, m, { replaying: true }).tasks).toEqual(next.tasks);
  });

  it('saves ruled entries as new schedules through the schedule step, with its refusals', () => {
    const doc = listFixture({ pass: choosingPass(['t1']) });
    const rule = { frequency: 'day' as const, interval: 2, firstDate: '2026-03-05' };
    const m = h.prepare(
      doc,
      {
        kind: 'capture-mixed',
        entries: [
          { id: 's9', title: ' Stretch ', rule },
          { id: 'n1', title: 'Plain' },
        ],
      },
      T,
    );
    const next = h.apply(doc, m);
    expect(next.schedules).toEqual([
      expect.objectContaining({
        id: 's9',
        title: 'Stretch',
        rule,
        nextDate: '2026-03-05',
        version: 1,
        state: 'active',
        arrivalPosition: 'end',
      }),
    ]);
    expect(next.tasks.map((t) => t.id)).toEqual(['t1', 't2', 't3', 't4', 'n1']);
    expect(next.pass?.candidates).toEqual(['t1', 'n1']);
    // A replay over its own result adds no second schedule and refuses nothing.
    expect(h.apply(next, m, { replaying: true })).toEqual(next);

    const bad = { ...rule, interval: 100 };
    expect(
      refusal(() => h.run(doc, { kind: 'capture-mixed', entries: [{ id: 's8', title: 'x', rule: bad }] }, T)),
    ).toBe('Choose a valid date and repeat interval between 1 and 99');
  });

  it('skips a ruled entry whose schedule exists already (a replay) and never offers it as a candidate', () => {
    const rule = { frequency: 'week' as const, interval: 1, firstDate: '2026-03-09' };
    const schedule = {
      id: 's1',
      arrivalPosition: 'end' as const,
      title: 'Water plants',
      rule,
      nextDate: '2026-03-09',
      version: 1,
      occurrence: 0,
      state: 'active' as const,
      heldTask: null,
      currentTaskId: null,
    };
    const doc = listFixture({ schedules: [schedule], pass: choosingPass(['t1']) });
    const next = h.run(
      doc,
      {
        kind: 'capture-mixed',
        entries: [
          { id: 's1', title: 'Water plants', rule },
          { id: 'n1', title: 'Plain' },
        ],
      },
      T,
    );
    expect(next.schedules).toEqual([schedule]);
    expect(next.pass?.candidates).toEqual(['t1', 'n1']);
  });
});

describe('rename, note and remove', () => {
  const h = new Harness();
  const withBatch = () => listFixture({ captureBatches: [{ id: 'b', taskIds: ['t1', 't3'], undoable: true }] });

  it('renames with the trimmed first title and freezes the task’s batch', () => {
    const next = h.run(withBatch(), { kind: 'rename', taskId: 't3', titles: ['  Read two chapters '] }, T);
    expect(next.tasks.find((t) => t.id === 't3')?.title).toBe('Read two chapters');
    expect(next.captureBatches[0]?.undoable).toBe(false);
  });

  it.each<[string, string | undefined, string | undefined]>([
    ['normalises line ends and the trailing run', 'one\r\ntwo  \r\n\n', 'one\ntwo'],
    ['removes a note of only white space', ' \n\t\n', undefined],
    ['removes the note when none is given', undefined, undefined],
  ])('note %s', (_name, note, stored) => {
    const next = h.run(listFixture(), { kind: 'note', taskId: 't3', ...(note === undefined ? {} : { note }) }, T);
    expect(next.tasks.find((t) => t.id === 't3')?.note).toBe(stored);
  });

  it.each<[string, WorkspaceAction]>([
    ['rename', { kind: 'rename', taskId: 'gone', titles: ['x'] }],
    ['note', { kind: 'note', taskId: 'gone', note: 'x' }],
    ['remove', { kind: 'remove', taskId: 'gone' }],
    ['remove of an attempt', { kind: 'remove', taskId: 'gone', attemptId: 'a' }],
  ])('%s of a missing task succeeds without effect', (_name, action) => {
    const doc = listFixture();
    expect(h.run(doc, action, T).tasks).toEqual(doc.tasks);
  });

  it('removes a task whatever its state and freezes its batch', () => {
    const next = h.run(withBatch(), { kind: 'remove', taskId: 't1' }, T);
    expect(next.tasks.map((t) => t.id)).toEqual(['t2', 't3', 't4']);
    expect(next.captureBatches[0]?.undoable).toBe(false);
    expect(h.run(next, { kind: 'remove', taskId: 't2' }, T).tasks.map((t) => t.id)).toEqual(['t3', 't4']);
  });
});

describe('cross-list', () => {
  const h = new Harness();

  it('crosses an open task off outside a pass, and leaves a crossed-off task as it is', () => {
    const doc = listFixture();
    const next = h.run(doc, { kind: 'cross-list', taskId: 't1' }, T);
    const t1 = next.tasks[0]!;
    expect(t1.completed).toBe(true);
    expect(t1.attempts).toEqual([
      { id: expect.any(String), at: T, passId: null, outcome: 'done', title: 'Write report' },
    ]);
    expect(next.weekScore).toBe(2);
    expect(h.run(doc, { kind: 'cross-list', taskId: 't2' }, T).tasks).toEqual(doc.tasks);
  });
});

describe('every refusal of the kinds built here', () => {
  const h = new Harness();
  const putFirst = () =>
    listFixture({
      tasks: [task('t1', 'First', -1, { putFirstAt: T, putFirstFrom: 1 }), task('t3', 'Other', 3)],
    });
  const undoable = () => listFixture({ captureBatches: [{ id: 'frozen', taskIds: ['t1'], undoable: false }] });

  it.each<[string, () => WorkspaceDocument, WorkspaceAction, string]>([
    ['week start 7', listFixture, { kind: 'settings', weekStartsOn: 7 }, 'Invalid week start day'],
    ['week start 1.5', listFixture, { kind: 'settings', weekStartsOn: 1.5 }, 'Invalid week start day'],
    ['pick delay 500', listFixture, { kind: 'settings', pickDelayMs: 500 }, 'Invalid pick delay'],
    [
      'a 301-character question',
      listFixture,
      { kind: 'settings', choosingQuestion: 'q'.repeat(301) },
      'Use at most 300 characters for the choosing question',
    ],
    [
      'limit 11',
      listFixture,
      { kind: 'settings', focusSettings: { ...newDocumentFocusSettings, limit: 11 } },
      'Invalid focus settings',
    ],
    [
      'a goal-led start without goal links',
      listFixture,
      { kind: 'settings', focusSettings: { ...newDocumentFocusSettings, goalLedStart: 'daily' } },
      'Turn on goal links to use a goal-led start',
    ],
    [
      'automatic supply without a limit',
      listFixture,
      { kind: 'settings', focusSettings: { ...newDocumentFocusSettings, supply: 'auto', limit: null } },
      'Automatic supply needs a limit',
    ],
    ['a second setup', listFixture, { kind: 'setup', timezone: 'UTC', titles: ['x'] }, 'Setup is already complete'],
    [
      'setup with a goal of 501 characters',
      () => deepFreeze({ ...workspace([]), configured: false }),
      { kind: 'setup', timezone: 'UTC', goal: 'g'.repeat(501) },
      'Enter a title between 1 and 500 characters',
    ],
    ['an empty capture', listFixture, { kind: 'capture' }, 'Add at least one task'],
    [
      'a capture of 201 tasks',
      listFixture,
      { kind: 'capture', titles: Array.from({ length: 201 }, (_, i) => `t${i}`) },
      'Add at most 200 tasks at once',
    ],
    ['an empty capture-mixed', listFixture, { kind: 'capture-mixed', entries: [] }, 'Add between 1 and 200 tasks'],
    [
      'a capture-mixed of 201',
      listFixture,
      { kind: 'capture-mixed', entries: Array.from({ length: 201 }, (_, i) => ({ id: `n${i}`, title: 'x' })) },
      'Add between 1 and 200 tasks',
    ],
    [
      'a capture-mixed blank title',
      listFixture,
      { kind: 'capture-mixed', entries: [{ id: 'n', title: '  ' }] },
      'Enter a title between 1 and 500 characters',
    ],
    [
      'a blank rename',
      listFixture,
      { kind: 'rename', taskId: 't1', titles: [' '] },
      'Enter a title between 1 and 500 characters',
    ],
    [
      'a rename without titles',
      listFixture,
      { kind: 'rename', taskId: 't1', titles: [] },
      'Enter a title between 1 and 500 characters',
    ],
    [
      'a note over the limit',
      listFixture,
      { kind: 'note', taskId: 't1', note: 'n'.repeat(20_001) },
      'Keep the note under 20,000 characters',
    ],
    [
      'removing a done attempt',
      listFixture,
      { kind: 'remove', taskId: 't2', attemptId: 'a2' },
      'This attempt was not continued',
    ],
    [
      'a follow-up of an open task',
      listFixture,
      { kind: 'follow-up', taskId: 't1', titles: ['x'] },
      'The original crossed-off task is no longer available',
    ],
    // (Of a crossed-off task it goes to the last done attempt: another device crossed it first.)
    [
      'a follow-up of an unknown attempt of an open task',
      listFixture,
      { kind: 'follow-up', taskId: 't1', attemptId: 'nope', titles: ['x'] },
      'The original crossed-off task is no longer available',
    ],
    ['an empty follow-up', listFixture, { kind: 'follow-up', taskId: 't2' }, 'Add at least one task'],
    [
      'undo of an unknown batch',
      listFixture,
      { kind: 'undo', batchId: 'nope' },
      'These tasks have changed and cannot be undone',
    ],
    [
      'undo of a frozen batch',
      undoable,
      { kind: 'undo', batchId: 'frozen' },
      'These tasks have changed and cannot be undone',
    ],
    [
      'putting a second task first',
      putFirst,
      { kind: 'put-first', taskId: 't3' },
      'Work on the task you put first before choosing another',
    ],
    [
      'putting a crossed-off task first',
      listFixture,
      { kind: 'put-first', taskId: 't2' },
      'Work on the task you put first before choosing another',
    ],
    [
      'undo-put-first of a task not first',
      putFirst,
      { kind: 'undo-put-first', taskId: 't3' },
      'This task is no longer first',
    ],
    [
      'undo-put-first of a missing task',
      putFirst,
      { kind: 'undo-put-first', taskId: 'gone' },
      'This task is no longer first',
    ],
  ])('%s', (_name, fixture, action, message) => {
    expect(refusal(() => h.run(fixture(), action, T))).toBe(message);
  });

  it('refuses follow-ups whose lineage names another task or crossing-off', () => {
    const doc = listFixture();
    const good = h.prepare(doc, { kind: 'follow-up', taskId: 't2', titles: ['x'] }, T) as Mutation & {
      tasks: { origin?: object }[];
    };
    for (const origin of [{ taskId: 't1' }, { taskId: 't2', attemptId: 'other' }, undefined]) {
      const bad = { ...good, tasks: [{ ...good.tasks[0]!, origin }] } as unknown as Mutation;
      expect(refusal(() => h.apply(doc, bad))).toBe('Invalid follow-up lineage');
    }
  });

  it('lets put-first and undo-put-first change nothing when replayed over a state that refuses them', () => {
    const doc = putFirst();
    expect(h.run(doc, { kind: 'put-first', taskId: 't3' }, T, { replaying: true }).tasks).toEqual(doc.tasks);
    expect(h.run(doc, { kind: 'undo-put-first', taskId: 't3' }, T, { replaying: true }).tasks).toEqual(doc.tasks);
  });

  it('fails with DomainError, which callers tell from programming faults', () => {
    try {
      h.run(listFixture(), { kind: 'capture' }, T);
      expect.unreachable();
    } catch (error) {
      expect(error).toBeInstanceOf(DomainError);
    }
  });
});

describe('replay', () => {
  const base = () =>
    listFixture({
      tasks: [
        task('t1', 'Write report', 1),
        crossed('t2', 'Call plumber', 2, 'a2', '2026-03-03T09:00:00.000Z'),
        task('t3', 'Read chapter', 3, { note: 'Pages 10-20' }),
      ],
      captureBatches: [{ id: 'b0', taskIds: ['t3'], undoable: true }],
    });

  // Each action, prepared once, applied to the same document twice gives the same
  // document; the idempotent ones also leave their own result unchanged on replay.
  it.each<[string, WorkspaceAction, boolean]>([
    ['capture', { kind: 'capture', titles: ['A', 'B'], drafts: [{ title: 'C', note: 'n' }] }, true],
    ['follow-up with More to do', { kind: 'follow-up', taskId: 't2', titles: ['Book'], continueTitle: 'Chase' }, true],
    [
      'capture-mixed',
      {
        kind: 'capture-mixed',
        entries: [
          { id: 'n1', title: 'x' },
          { id: 's1', title: 'y', rule: { frequency: 'week', interval: 1, firstDate: '2026-03-09' } },
        ],
      },
      true,
    ],
    ['rename', { kind: 'rename', taskId: 't1', titles: ['New'] }, true],
    ['note', { kind: 'note', taskId: 't1', note: 'n' }, true],
    ['remove', { kind: 'remove', taskId: 't1' }, true],
    ['cross-list', { kind: 'cross-list', taskId: 't1' }, true],
    ['put-first', { kind: 'put-first', taskId: 't3' }, true],
    ['settings', { kind: 'settings', weekStartsOn: 0, pickDelayMs: 0 }, true],
    ['setup', { kind: 'setup', timezone: 'UTC', titles: ['S'], merge: true }, true],
    ['undo', { kind: 'undo', batchId: 'b0' }, false],
    ['capture with More to do', { kind: 'capture', taskId: 't2', continueTitle: 'Again' }, false],
    ['start', { kind: 'start' }, false],
    [
      'horizon',
      { kind: 'horizon', horizon: { period: 'month', key: '2026-03', title: 'March', target: 5, current: 1 } },
      false,
    ],
  ])('%s', (_name, action, idempotent) => {
    const h = new Harness();
    const doc = base();
    const m = h.prepare(doc, action, T);
    const first = h.apply(doc, m);
    expect(h.apply(doc, m)).toEqual(first);
    expect(h.apply(doc, m, { replaying: true })).toEqual(first);
    if (idempotent) expect(applyMutation(first, m, true, T)).toEqual(first);
  });

  it('adds a replayed follow-up’s tasks once and records its batch once', () => {
    const h = new Harness();
    const doc = base();
    const m = h.prepare(doc, { kind: 'follow-up', taskId: 't2', titles: ['Book', 'Pay'] }, T);
    const once = h.apply(doc, m);
    const twice = h.apply(once, m, { replaying: true });
    expect(twice.tasks).toHaveLength(5);
    expect(twice.captureBatches.filter((b) => b.id === m.mutationId)).toHaveLength(1);
    expect(twice.captureBatchId).toBe(m.mutationId);
  });
});
