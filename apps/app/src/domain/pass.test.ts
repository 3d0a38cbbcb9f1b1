import { describe, expect, it } from 'vitest';
import {
  MAX_RUNNING_SECONDS,
  applyPassKind,
  currentInterval,
  hasStartingPoint,
  nextPickStep,
  nextTaskId,
  normalisePass,
  passElapsedSeconds,
  previousCandidateIndex,
  remainingPicks,
  runningSeconds,
  stackOrder,
  startingPointTaskId,
  stopTimer,
  trackStartingPoint,
  type PassMutation,
  type StartingPointRow,
} from './pass';
import type { WorkspaceAction } from './actions';
import { attemptInPass, candidateList, openNotAttempted } from './passTerms';
import { SHARED_FOCUS_CHANGED } from './pass';
import { defaultFocusSettings, newDocumentFocusSettings, withPreset, type FocusPresetKey } from './policies';
import { applyMutation, prepareMutation } from './reducer';
import { mulberry32 } from './reducer.testkit';
import {
  DomainError,
  emptyWorkspaceDocument,
  type FocusSettings,
  type Pass,
  type Task,
  type WorkspaceDocument,
} from './records';
import { stepContext } from './step';

const T0 = '2026-03-02T09:00:00.000Z';
const at = (seconds: number) => new Date(Date.parse(T0) + seconds * 1000).toISOString();

function makeTask(id: string, position: number, extra: Partial<Task> = {}): Task {
  return {
    id,
    title: `Task ${id}`,
    completed: false,
    createdAt: at(-3600),
    firstWritten: at(-3600),
    continuationOf: null,
    followUpOf: null,
    position,
    attempts: [],
    ...extra,
  };
}

function crossedTask(id: string, position: number, attemptAt: string, passId: string | null = null): Task {
  return makeTask(id, position, {
    completed: true,
    attempts: [{ id: `c-${id}`, at: attemptAt, passId, outcome: 'done', title: `Task ${id}` }],
  });
}

function makePass(extra: Partial<Pass> = {}): Pass {
  return {
    id: 'p1',
    phase: 'choosing',
    kind: 'pass',
    candidates: ['a', 'b', 'c', 'd'],
    cursor: 1,
    dots: ['a'],
    activeIndex: 0,
    autoSelectFirstTask: true,
    startedAt: T0,
    elapsedSeconds: 0,
    focusStartedAt: null,
    crossedTaskId: null,
    startKind: 'list',
    policy: { ...defaultFocusSettings },
    ...extra,
  };
}

function makeDoc(tasks: Task[], pass: Pass | null = null): WorkspaceDocument {
  const doc = emptyWorkspaceDocument('UTC');
  doc.tasks = tasks;
  doc.pass = pass;
  if (pass)
    doc.passHistory = [
      { id: pass.id, startedAt: pass.startedAt, finishedAt: null, candidateIds: [...pass.candidates] },
    ];
  return doc;
}

const openTasks = (...ids: string[]) => ids.map((id, i) => makeTask(id, i + 1));

function deepFreeze<T>(value: T): T {
  if (value && typeof value === 'object' && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const inner of Object.values(value)) deepFreeze(inner);
  }
  return value;
}

/** One pass step on a copy, followed by normalisation, as the reducer runs them. */
function step(doc: WorkspaceDocument, mutation: Partial<PassMutation> & { kind: PassMutation['kind'] }, now = T0) {
  const full = { mutationId: 'm', revision: 0, occurredAt: now, ...mutation } as PassMutation;
  const copy = structuredClone(doc);
  const ctx = stepContext(doc, full, false);
  applyPassKind(copy, full, ctx);
  normalisePass(copy, ctx);
  return copy;
}

describe('candidates and attempts in a pass', () => {
  const pass = makePass();
  it.each([
    ['an attempt of this pass', crossedTask('x', 1, at(-100), 'p1'), true],
    ['an attempt after the pass started', crossedTask('x', 1, at(5), null), true],
    ['an attempt at the very start', crossedTask('x', 1, T0, 'other'), true],
    ['an earlier attempt of another pass', crossedTask('x', 1, at(-5), 'other'), false],
    ['no attempts', makeTask('x', 1), false],
  ])('%s', (_name, task, expected) => {
    expect(attemptInPass(task, pass)).toBe(expected);
  });

  it('lists open tasks in list order, leaving out the excluded and those attempted in the pass', () => {
    const reopened = makeTask('r', 4, {
      attempts: [{ id: 'c', at: at(10), passId: 'p1', outcome: 'continued', title: 'Old', position: 2 }],
    });
    const doc = makeDoc([makeTask('a', 1), crossedTask('b', 2, at(-60)), makeTask('c', 3), reopened, makeTask('d', 5)]);
    expect(candidateList(doc)).toEqual({ ids: ['a', 'c', 'r', 'd'], startKind: 'list' });
    expect(candidateList(doc, ['c'], pass).ids).toEqual(['a', 'd']);
  });
});

describe('timer arithmetic', () => {
  it.each([
    ['paused', null, 30, 0, null],
    ['90.9 seconds count 90', T0, 90.9, 90, at(90)],
    ['a clock behind the start counts 0', T0, -20, 0, null],
    ['over twelve hours counts 43,200', T0, 13 * 3600, MAX_RUNNING_SECONDS, at(MAX_RUNNING_SECONDS)],
  ])('%s', (_name, focusStartedAt, secondsLater, running, endedAt) => {
    const pass = makePass({ phase: 'focus', focusStartedAt, elapsedSeconds: 15 });
    const now = at(secondsLater);
    expect(runningSeconds(pass, now)).toBe(running);
    expect(passElapsedSeconds(pass, now)).toBe(15 + running);
    expect(currentInterval(pass, now)).toEqual(endedAt ? { startedAt: T0, endedAt } : null);
  });

  it('counts nothing without a pass', () => {
    expect(passElapsedSeconds(null, T0)).toBe(0);
  });

  it.each([
    ['a shared pass credits the focused task', 1, 'focus', 120, 120, [{ startedAt: T0, endedAt: at(120) }]],
    ['a pass on this device only keeps the time', undefined, 'focus', 120, undefined, undefined],
    ['a shared pass while choosing credits nobody', 1, 'choosing', 120, undefined, undefined],
    ['an empty interval credits nothing', 1, 'focus', 0, undefined, undefined],
  ] as const)('%s', (_name, version, phase, seconds, focusSeconds, intervals) => {
    const pass = makePass({ version, phase, dots: ['a'], activeIndex: 0, focusStartedAt: T0, elapsedSeconds: 10 });
    const doc = makeDoc(openTasks('a', 'b'), pass);
    stopTimer(doc, doc.pass!, at(seconds));
    expect(doc.pass!.elapsedSeconds).toBe(10 + seconds);
    expect(doc.pass!.focusStartedAt).toBeNull();
    expect(doc.tasks[0]!.focusSeconds).toEqual(focusSeconds);
    expect(doc.tasks[0]!.focusIntervals).toEqual(intervals);
  });

  it('adds to the seconds and intervals a task already has', () => {
    const doc = makeDoc(
      [makeTask('a', 1, { focusSeconds: 60, focusIntervals: [{ startedAt: at(-100), endedAt: at(-40) }] })],
      makePass({ version: 3, phase: 'focus', focusStartedAt: T0 }),
    );
    stopTimer(doc, doc.pass!, at(30));
    expect(doc.tasks[0]!.focusSeconds).toBe(90);
    expect(doc.tasks[0]!.focusIntervals).toHaveLength(2);
  });
});

describe('reading the pass for the screens', () => {
  const choosing = makePass({ candidates: ['a', 'b', 'c', 'd'], cursor: 2, dots: ['a'] });

  it.each([
    ['no pass, open task', null, 'b', { kind: 'start' }],
    ['no pass, crossed-off task', null, 'x', null],
    ['done pass, open task', makePass({ phase: 'done', activeIndex: -1 }), 'b', { kind: 'start' }],
    ['focus phase', makePass({ phase: 'focus' }), 'b', null],
    ['already picked', choosing, 'a', null],
    ['read and passed over', choosing, 'b', null],
    ['the candidate at the cursor', choosing, 'c', { kind: 'dot', taskId: 'c' }],
    ['a later candidate', choosing, 'd', { kind: 'skip', taskId: 'c' }],
    ['not a candidate', choosing, 'e', null],
  ])('nextPickStep: %s', (_name, pass, taskId, expected) => {
    const doc = makeDoc([...openTasks('a', 'b', 'c', 'd', 'e'), crossedTask('x', 9, at(-50))], pass);
    expect(nextPickStep(doc, taskId)).toEqual(expected);
  });

  it.each([
    ['right after the automatic first pick', { cursor: 1, dots: ['a'] }, [], -1],
    ['two after the first pick', { cursor: 3, dots: ['a'] }, [], 2],
    ['skipping a crossed-off candidate', { cursor: 3, dots: ['a'] }, ['c'], 1],
    ['without the first-candidate rule, down to index 0', { cursor: 2, dots: [], autoSelectFirstTask: false }, [], 1],
    ['without the rule at the first candidate', { cursor: 0, dots: [], autoSelectFirstTask: false }, [], -1],
    ['the rule on but no open pick', { cursor: 3, dots: ['a'] }, ['a'], -1],
    ['in phase focus', { phase: 'focus' as const, cursor: 3 }, [], -1],
  ])('previousCandidateIndex: %s', (_name, passFields, crossed: string[], expected) => {
    const tasks = ['a', 'b', 'c', 'd'].map((id, i) =>
      crossed.includes(id) ? crossedTask(id, i + 1, at(-50)) : makeTask(id, i + 1),
    );
    expect(previousCandidateIndex(makeDoc(tasks, makePass(passFields)))).toBe(expected);
  });

  it.each([
    ['one automatic pick with the cursor right after it', {}, 'a'],
    ['the cursor moved on', { cursor: 2 }, null],
    ['two picks', { cursor: 2, dots: ['a', 'b'] }, null],
    ['the rule off', { autoSelectFirstTask: false }, null],
    ['a queue pass whose field is absent', { kind: 'queue' as const, autoSelectFirstTask: undefined }, null],
    ['in phase focus', { phase: 'focus' as const }, null],
  ])('startingPointTaskId: %s', (_name, passFields, expected) => {
    expect(startingPointTaskId(makeDoc(openTasks('a', 'b', 'c', 'd'), makePass(passFields)))).toBe(expected);
  });

  it('stack order and remaining picks of a pass in focus', () => {
    const pass = makePass({ phase: 'focus', dots: ['a', 'b', 'c'], activeIndex: 1 });
    expect(stackOrder(pass)).toEqual(['c', 'b', 'a']);
    expect(remainingPicks(pass)).toEqual(['a', 'b']);
    expect(nextTaskId(makeDoc(openTasks('a', 'b', 'c'), pass))).toBe('a');
    expect(nextTaskId(makeDoc(openTasks('a'), makePass({ phase: 'focus', dots: ['a'], activeIndex: 0 })))).toBeNull();
    expect(remainingPicks(makePass())).toEqual([]);
  });

  it.each([
    ['from the end, the new picks reversed in front', 'end', ['e', 'f'], ['f', 'e', 'q1', 'q2']],
    ['from the beginning, in pick order', 'beginning', ['e', 'f'], ['e', 'f', 'q1', 'q2']],
  ] as const)('stack order of a queue pass while scanning: %s', (_name, workFrom, dots, expected) => {
    const pass = makePass({
      kind: 'queue',
      queue: ['q1', 'q2'],
      dots: [...dots, 'q1'],
      policy: { ...newDocumentFocusSettings, workFrom },
      untouched: ['q2'],
    });
    expect(stackOrder(pass)).toEqual(expected);
    expect(remainingPicks(pass)).toEqual(['q2']);
  });
});

describe('starting-point mark', () => {
  const tasks = openTasks('a', 'b', 'c');
  const noPass = makeDoc(tasks);
  const fresh = makeDoc(tasks, makePass({ candidates: ['a', 'b', 'c'] }));
  const movedOn = makeDoc(tasks, makePass({ candidates: ['a', 'b', 'c'], cursor: 2 }));

  it('is set when a pass starts choosing and dropped once the user reads on', () => {
    const started = trackStartingPoint({ local: noPass, id: 'guest' }, fresh);
    expect(started).toEqual({ local: fresh, id: 'guest', startingPointPassId: 'p1' });
    expect(hasStartingPoint(started)).toBe(true);
    const next = trackStartingPoint(started, movedOn);
    expect(next).toEqual({ local: movedOn, id: 'guest' });
    expect(hasStartingPoint(next)).toBe(false);
  });

  it('stays while the pass is still on its starting point and is not set again once cleared', () => {
    const marked = { local: fresh, startingPointPassId: 'p1' };
    expect(trackStartingPoint(marked, structuredClone(fresh)).startingPointPassId).toBe('p1');
    const unmarked: StartingPointRow = { local: fresh };
    expect(trackStartingPoint(unmarked, structuredClone(fresh)).startingPointPassId).toBeUndefined();
  });
});

describe('pass step checks', () => {
  const tasks = openTasks('a', 'b', 'c', 'd');
  const choosingDoc = deepFreeze(makeDoc(tasks, makePass({ cursor: 1, dots: ['a'] })));
  const focusDoc = deepFreeze(
    makeDoc(tasks, makePass({ phase: 'focus', dots: ['a', 'b'], activeIndex: 1, cursor: 4 })),
  );
  const crossedDoc = deepFreeze(
    makeDoc(
      [makeTask('a', 1), crossedTask('b', 2, T0, 'p1'), makeTask('c', 3)],
      makePass({
        phase: 'crossed',
        dots: ['a', 'b'],
        activeIndex: 1,
        cursor: 3,
        candidates: ['a', 'b', 'c'],
        crossedTaskId: 'b',
      }),
    ),
  );
  const doneDoc = deepFreeze(makeDoc(tasks, makePass({ phase: 'done', activeIndex: -1 })));

  it.each([
    [
      'start over a pass in progress',
      choosingDoc,
      { kind: 'start', passId: 'p2', focusSettings: {}, autoSelectFirstTask: true },
      'Resume the current pass first',
    ],
    [
      'start with nothing open',
      makeDoc([crossedTask('a', 1, at(-9))]),
      { kind: 'start', passId: 'p2', focusSettings: {}, autoSelectFirstTask: true },
      'Add a task to start a pass',
    ],
    [
      'start with invalid settings',
      doneDoc,
      { kind: 'start', passId: 'p2', focusSettings: { loop: true, limit: 11 }, autoSelectFirstTask: true },
      'Invalid focus settings',
    ],
    [
      'start of a shared pass with a candidate gone',
      doneDoc,
      {
        kind: 'start',
        passId: 'p2',
        focusSettings: {},
        autoSelectFirstTask: true,
        sharedPass: true,
        candidateIds: ['a', 'zz'],
      },
      'Focus changed on another device. Review the shared session before continuing.',
    ],
    [
      'start of a shared pass with no candidates',
      doneDoc,
      { kind: 'start', passId: 'p2', focusSettings: {}, autoSelectFirstTask: true, sharedPass: true, candidateIds: [] },
      'Add a task to start a pass',
    ],
    ['dot in phase focus', focusDoc, { kind: 'dot', taskId: 'a' }, 'The focus pass changed'],
    ['dot of another candidate', choosingDoc, { kind: 'dot', taskId: 'c' }, 'The next task changed'],
    ['skip without a pass', makeDoc(tasks), { kind: 'skip', taskId: 'a' }, 'The focus pass changed'],
    [
      'previous right after the automatic pick',
      choosingDoc,
      { kind: 'previous', taskId: 'b' },
      'Focus changed on another device. Review the shared session before continuing.',
    ],
    ['previous in phase focus', focusDoc, { kind: 'previous', taskId: 'b' }, 'The focus pass changed'],
    ['cross while choosing', choosingDoc, { kind: 'cross', taskId: 'a', completionId: 'c1' }, 'The focus pass changed'],
    [
      'cross of a task not focused',
      focusDoc,
      { kind: 'cross', taskId: 'a', completionId: 'c1' },
      'The focused task changed',
    ],
    ['advance before crossing', focusDoc, { kind: 'advance', taskId: 'b', tasks: [] }, 'The focus pass changed'],
    ['advance of another task', crossedDoc, { kind: 'advance', taskId: 'a', tasks: [] }, 'The crossed task changed'],
    ['pause of a task not focused, no pass id', focusDoc, { kind: 'pause', taskId: 'a' }, 'The focused task changed'],
    ['resume without a pass', makeDoc(tasks), { kind: 'resume', taskId: 'a' }, 'The focused task changed'],
    ['cancel while picks remain', focusDoc, { kind: 'cancel' }, 'Cross off every task in the session before ending it'],
    ['cancel while crossed', crossedDoc, { kind: 'cancel' }, 'The focus pass changed'],
    ['cancel of a done pass', doneDoc, { kind: 'cancel' }, 'The focus pass changed'],
  ] as const)('%s fails and leaves the document unchanged', (_name, doc, mutation, message) => {
    const before = structuredClone(doc);
    expect(() => step(doc, mutation as PassMutation)).toThrow(message);
    expect(doc).toEqual(before);
  });

  it.each([
    ['pause naming another pass', { kind: 'pause', taskId: 'b', passId: 'other' }],
    ['pause naming the pass but another task', { kind: 'pause', taskId: 'a', passId: 'p1' }],
    ['resume naming a pass when none exists', { kind: 'resume', taskId: 'b', passId: 'p1' }],
  ] as const)('%s changes nothing and succeeds', (_name, mutation) => {
    const doc = mutation.kind === 'resume' && _name.includes('none') ? makeDoc(tasks) : focusDoc;
    expect(step(doc, mutation as PassMutation)).toEqual(doc);
  });

  it('previous steps back to the last open candidate and unpicks it', () => {
    const doc = makeDoc(
      [makeTask('a', 1), makeTask('b', 2), crossedTask('c', 3, at(1)), makeTask('d', 4), makeTask('e', 5)],
      makePass({ candidates: ['a', 'b', 'c', 'd', 'e'], cursor: 4, dots: ['a', 'b', 'd'] }),
    );
    const after = step(doc, { kind: 'previous', taskId: 'e' });
    expect(after.pass).toMatchObject({ cursor: 3, dots: ['a', 'b'] });
    const again = step(after, { kind: 'previous', taskId: 'd' });
    expect(again.pass).toMatchObject({ cursor: 1, dots: ['a'] });
  });

  it('record-pass appends a new entry and only completes an open one', () => {
    const doc = makeDoc(tasks);
    doc.captureBatches = [{ id: 'b1', taskIds: ['a'], undoable: true }];
    doc.passHistory = [{ id: 'old', startedAt: T0, finishedAt: at(50), candidateIds: ['a'] }];
    const entry = { id: 'new', startedAt: T0, finishedAt: null, candidateIds: ['a', 'b'] };
    const added = step(doc, { kind: 'record-pass', passHistory: entry });
    expect(added.passHistory).toEqual([doc.passHistory[0], entry]);
    expect(added.captureBatches[0]!.undoable).toBe(false);
    const finished = step(added, { kind: 'record-pass', passHistory: { ...entry, finishedAt: at(90) } });
    expect(finished.passHistory[1]!.finishedAt).toBe(at(90));
    const kept = step(finished, { kind: 'record-pass', passHistory: { ...entry, id: 'old', finishedAt: at(99) } });
    expect(kept.passHistory[0]!.finishedAt).toBe(at(50));
  });
});

describe('normalisation of a pass of kind pass', () => {
  it.each([
    [
      'a candidate crossed off from the list is skipped and unpicked',
      makePass({ candidates: ['a', 'b', 'c', 'd'], cursor: 1, dots: ['a'] }),
      ['b'],
      { phase: 'choosing', cursor: 2, dots: ['a'] },
    ],
    [
      'the automatic pick crossed off is replaced by the candidate at the cursor',
      makePass({ candidates: ['a', 'b', 'c', 'd'], cursor: 1, dots: ['a'] }),
      ['a'],
      { phase: 'choosing', cursor: 2, dots: ['b'] },
    ],
    [
      'the cursor never rests on a crossed-off candidate after an automatic pick',
      makePass({ candidates: ['a', 'b', 'c', 'd'], cursor: 1, dots: ['a'] }),
      ['a', 'c'],
      { phase: 'choosing', cursor: 3, dots: ['b'] },
    ],
    [
      'a scan that reads to the end goes to focus on the last pick',
      makePass({ candidates: ['a', 'b', 'c'], cursor: 3, dots: ['a', 'c'] }),
      [],
      { phase: 'focus', dots: ['a', 'c'], activeIndex: 1 },
    ],
    [
      'working from the beginning reverses the picks',
      makePass({
        candidates: ['a', 'b', 'c'],
        cursor: 3,
        dots: ['a', 'c'],
        autoSelectFirstTask: false,
        policy: { ...defaultFocusSettings, requireFirst: false, workFrom: 'beginning' },
      }),
      [],
      { phase: 'focus', dots: ['c', 'a'], activeIndex: 1 },
    ],
    [
      'the limit ends the scan with candidates left',
      makePass({
        candidates: ['a', 'b', 'c', 'd'],
        cursor: 3,
        dots: ['a', 'b', 'c'],
        policy: { ...defaultFocusSettings, limit: 3 },
      }),
      [],
      { phase: 'focus', dots: ['a', 'b', 'c'], activeIndex: 2, cursor: 3 },
    ],
    [
      'a scan ending without picks is done at once',
      makePass({ candidates: ['a', 'b'], cursor: 2, dots: [], autoSelectFirstTask: false }),
      [],
      { phase: 'done', activeIndex: -1 },
    ],
    [
      'in focus, a crossed-off pick is passed over with its timer cleared',
      makePass({
        phase: 'focus',
        candidates: ['a', 'b', 'c'],
        cursor: 3,
        dots: ['a', 'c'],
        activeIndex: 1,
        elapsedSeconds: 40,
        focusStartedAt: T0,
      }),
      ['c'],
      { phase: 'focus', activeIndex: 0, elapsedSeconds: 0, focusStartedAt: null },
    ],
  ] as const)('%s', (_name, pass, crossedIds, expected) => {
    const tasks = ['a', 'b', 'c', 'd'].map((id, i) =>
      crossedIds.includes(id as never) ? crossedTask(id, i + 1, at(5)) : makeTask(id, i + 1),
    );
    const doc = makeDoc(tasks, structuredClone(pass) as Pass);
    normalisePass(doc);
    expect(doc.pass).toMatchObject(expected);
  });

  it('freezes the undo batches of every candidate and leaves others alone', () => {
    const doc = makeDoc(openTasks('a', 'b', 'x'), makePass({ candidates: ['a', 'b'] }));
    doc.captureBatches = [
      { id: 'b1', taskIds: ['b'], undoable: true },
      { id: 'b2', taskIds: ['x'], undoable: true },
    ];
    normalisePass(doc);
    expect(doc.captureBatches.map((b) => b.undoable)).toEqual([false, true]);
  });

  it.each([
    ['on this device only', undefined],
    ['shared', 4],
  ])('a pass %s whose crossed task was removed moves on as advance would', (_name, version) => {
    const doc = makeDoc(
      openTasks('a', 'c'),
      makePass({
        version,
        phase: 'crossed',
        candidates: ['a', 'b', 'c'],
        cursor: 3,
        dots: ['a', 'b'],
        activeIndex: 1,
        crossedTaskId: 'b',
        elapsedSeconds: 70,
      }),
    );
    normalisePass(doc);
    expect(doc.pass).toMatchObject({
      phase: 'focus',
      activeIndex: 0,
      crossedTaskId: null,
      elapsedSeconds: 0,
      focusStartedAt: null,
    });
  });
});

// ---------------------------------------------------------------------------------------------
// Walks through the real reducer: each row is one action and the pass it must leave behind.

type WalkRow = [label: string, action: WorkspaceAction, seconds: number, expected: Partial<Pass> | null];

function walkDoc(
  ids: string[],
  settings: Partial<FocusSettings>,
  account: Partial<WorkspaceDocument> = {},
): WorkspaceDocument {
  const doc = makeDoc(openTasks(...ids));
  doc.configured = true;
  doc.focusSettings = { ...defaultFocusSettings, ...settings };
  doc.autoSelectFirstTask = doc.focusSettings.requireFirst;
  return deepFreeze({ ...doc, ...account });
}

/** Runs the rows one by one through stamping and the reducer, checking the pass after each. */
function walk(start: WorkspaceDocument, rows: WalkRow[]): WorkspaceDocument {
  let doc = start;
  let counter = 0;
  const newId = () => `id-${++counter}`;
  for (const [label, action, seconds, expected] of rows) {
    const mutation = prepareMutation(doc, action, `m-${++counter}`, at(seconds), newId);
    doc = deepFreeze(applyMutation(doc, mutation, false, at(seconds)));
    if (expected === null) expect(doc.pass, label).toBeNull();
    else expect(doc.pass, label).toMatchObject(expected);
  }
  return doc;
}

function run(doc: WorkspaceDocument, action: WorkspaceAction, seconds: number, ids = ['x1', 'x2', 'x3']) {
  let i = 0;
  const mutation = prepareMutation(doc, action, `m-${seconds}`, at(seconds), () => ids[i++] ?? `x-${i}`);
  return { mutation, doc: applyMutation(doc, mutation, false, at(seconds)) };
}

describe('a final-version walk', () => {
  it('picks, passes, steps back, focuses with the timer, crosses Done and then More to do', () => {
    const rows: WalkRow[] = [
      [
        'start picks the first task',
        { kind: 'start' },
        0,
        { phase: 'choosing', candidates: ['a', 'b', 'c', 'd'], dots: ['a'], cursor: 1, focusStartedAt: null },
      ],
      ['pick b', { kind: 'dot', taskId: 'b' }, 5, { phase: 'choosing', dots: ['a', 'b'], cursor: 2 }],
      ['pass over c', { kind: 'skip', taskId: 'c' }, 10, { dots: ['a', 'b'], cursor: 3 }],
      ['step back to c', { kind: 'previous', taskId: 'd' }, 15, { dots: ['a', 'b'], cursor: 2 }],
      ['pick c after all', { kind: 'dot', taskId: 'c' }, 20, { dots: ['a', 'b', 'c'], cursor: 3 }],
      [
        'passing over d ends the scan on the last pick',
        { kind: 'skip', taskId: 'd' },
        25,
        { phase: 'focus', activeIndex: 2, elapsedSeconds: 0, focusStartedAt: at(25) },
      ],
      ['pause keeps the minute', { kind: 'pause', taskId: 'c' }, 85, { elapsedSeconds: 60, focusStartedAt: null }],
      [
        'resume restarts the timer',
        { kind: 'resume', taskId: 'c' },
        100,
        { elapsedSeconds: 60, focusStartedAt: at(100) },
      ],
      ['resume again keeps the running start', { kind: 'resume', taskId: 'c' }, 110, { focusStartedAt: at(100) }],
      [
        'cross stops the timer',
        { kind: 'cross', taskId: 'c' },
        130,
        { phase: 'crossed', crossedTaskId: 'c', elapsedSeconds: 90, focusStartedAt: null },
      ],
      [
        'Done moves to b with a fresh timer',
        { kind: 'advance', taskId: 'c', titles: [] },
        140,
        { phase: 'focus', activeIndex: 1, crossedTaskId: null, elapsedSeconds: 0, focusStartedAt: at(140) },
      ],
      ['cross b', { kind: 'cross', taskId: 'b' }, 200, { phase: 'crossed', crossedTaskId: 'b', elapsedSeconds: 60 }],
      [
        'More to do with a follow-up moves to a',
        { kind: 'advance', taskId: 'b', titles: ['Call the printer'], continueTitle: 'b, second half' },
        210,
        { phase: 'focus', activeIndex: 0, elapsedSeconds: 0, focusStartedAt: at(210) },
      ],
      ['cross a', { kind: 'cross', taskId: 'a' }, 250, { phase: 'crossed', crossedTaskId: 'a', elapsedSeconds: 40 }],
      [
        'Done on the last pick ends the pass',
        { kind: 'advance', taskId: 'a', titles: [] },
        260,
        { phase: 'done', activeIndex: -1 },
      ],
    ];
    const doc = walk(walkDoc(['a', 'b', 'c', 'd'], { ...withPreset({}, 'final-version') }), rows);

    const b = doc.tasks.find((t) => t.id === 'b')!;
    expect(b).toMatchObject({ title: 'b, second half', completed: false });
    expect(b.attempts.map((x) => [x.outcome, x.title])).toEqual([['continued', 'Task b']]);
    const followUp = doc.tasks.find((t) => t.title === 'Call the printer')!;
    expect(followUp.origin).toEqual({ taskId: 'b', attemptId: b.attempts[0]!.id });
    expect(doc.passHistory).toEqual([
      { id: doc.pass!.id, startedAt: T0, finishedAt: at(260), candidateIds: ['a', 'b', 'c', 'd'] },
    ]);
    // A pass on this device only credits no task.
    expect(doc.tasks.some((t) => t.focusSeconds !== undefined || t.focusIntervals !== undefined)).toBe(false);
  });

  it('with requireFirst and one open task it is in focus at once, timed from the start', () => {
    walk(walkDoc(['a'], withPreset({}, 'final-version')), [
      ['start', { kind: 'start' }, 0, { phase: 'focus', dots: ['a'], activeIndex: 0, focusStartedAt: T0 }],
    ]);
  });

  it('reading every candidate with skip ends the pass and closes its history entry', () => {
    const doc = walk(walkDoc(['a', 'b'], withPreset({}, 'stand-out')), [
      ['start', { kind: 'start' }, 0, { phase: 'choosing', dots: [], cursor: 0 }],
      ['skip a', { kind: 'skip', taskId: 'a' }, 3, { cursor: 1 }],
      ['skip b', { kind: 'skip', taskId: 'b' }, 6, { phase: 'done' }],
    ]);
    expect(doc.passHistory[0]!.finishedAt).toBe(at(6));
  });

  it('the fifth pick, the automatic one included, ends a scan limited to five', () => {
    walk(walkDoc(['a', 'b', 'c', 'd', 'e', 'f', 'g'], { ...withPreset({}, 'final-version'), limit: 5 }), [
      ['start', { kind: 'start' }, 0, { dots: ['a'] }],
      ['b', { kind: 'dot', taskId: 'b' }, 1, { phase: 'choosing' }],
      ['c', { kind: 'dot', taskId: 'c' }, 2, { phase: 'choosing' }],
      ['d', { kind: 'dot', taskId: 'd' }, 3, { phase: 'choosing' }],
      [
        'e',
        { kind: 'dot', taskId: 'e' },
        4,
        { phase: 'focus', dots: ['a', 'b', 'c', 'd', 'e'], activeIndex: 4, cursor: 5 },
      ],
    ]);
  });

  it('cancel ends a pass while choosing and is refused while focusing', () => {
    const doc = walk(walkDoc(['a', 'b', 'c'], withPreset({}, 'final-version')), [
      ['start', { kind: 'start' }, 0, { phase: 'choosing' }],
      ['cancel', { kind: 'cancel' }, 30, null],
    ]);
    expect(doc.passHistory[0]!.finishedAt).toBe(at(30));
    const focusing = walk(doc, [
      ['start again', { kind: 'start' }, 40, { phase: 'choosing' }],
      ['skip b', { kind: 'skip', taskId: 'b' }, 41, { phase: 'choosing' }],
      ['skip c', { kind: 'skip', taskId: 'c' }, 42, { phase: 'focus' }],
    ]);
    expect(() => run(focusing, { kind: 'cancel' }, 50)).toThrow('Cross off every task in the session before ending it');
  });
});

describe('the stuck crossed pass recovers', () => {
  it.each([
    [
      'final-version',
      'final-version' as const,
      { phase: 'focus', activeIndex: 0, crossedTaskId: null },
      { phase: 'done' },
    ],
    // The emptied queue starts a new scan over the task passed over earlier.
    [
      'little-and-often',
      'little-and-often' as const,
      { phase: 'focus', queue: ['a'], crossedTaskId: null },
      { phase: 'choosing', candidates: ['c'] },
    ],
  ] satisfies [string, FocusPresetKey, Partial<Pass>, Partial<Pass>][])(
    'a %s pass whose crossed task is removed moves on to the next pick',
    (_name, preset, expected, afterLast) => {
      const crossed = walk(walkDoc(['a', 'b', 'c'], withPreset({}, preset)), [
        ['start', { kind: 'start' }, 0, { dots: ['a'] }],
        ['pick b', { kind: 'dot', taskId: 'b' }, 1, {}],
        ['skip c', { kind: 'skip', taskId: 'c' }, 2, { phase: 'focus' }],
        ['cross b', { kind: 'cross', taskId: 'b' }, 60, { phase: 'crossed', crossedTaskId: 'b' }],
      ]);
      const after = walk(crossed, [
        ['remove b', { kind: 'remove', taskId: 'b' }, 70, { ...expected, focusStartedAt: at(70), elapsedSeconds: 0 }],
      ]);
      // Work goes on: the next pick can be crossed and finished.
      walk(after, [
        ['cross a', { kind: 'cross', taskId: 'a' }, 80, { phase: 'crossed' }],
        ['Done', { kind: 'advance', taskId: 'a', titles: [] }, 90, afterLast],
      ]);
    },
  );

  it('a crossed task removed as the only pick leaves a done pass that a new start replaces', () => {
    const crossed = walk(walkDoc(['a', 'b'], withPreset({}, 'final-version')), [
      ['start', { kind: 'start' }, 0, {}],
      ['skip b', { kind: 'skip', taskId: 'b' }, 1, { phase: 'focus' }],
      ['cross a', { kind: 'cross', taskId: 'a' }, 2, { phase: 'crossed' }],
      ['remove a', { kind: 'remove', taskId: 'a' }, 3, { phase: 'done' }],
    ]);
    walk(crossed, [['start', { kind: 'start' }, 4, { phase: 'focus', dots: ['b'] }]]);
  });
});

describe('shared passes', () => {
  const account = { accountId: 'acc-1', focusSyncVersion: 2 };

  it('refuses a stale step, credits focus time to the task and raises the version on versioned kinds', () => {
    let doc = walk(walkDoc(['a', 'b', 'c'], withPreset({}, 'final-version'), account), [
      ['start', { kind: 'start' }, 0, { version: 1, candidates: ['a', 'b', 'c'] }],
      ['pick b', { kind: 'dot', taskId: 'b' }, 1, { version: 2 }],
      ['skip c', { kind: 'skip', taskId: 'c' }, 2, { version: 3, phase: 'focus', focusStartedAt: at(2) }],
      ['pause is not versioned', { kind: 'pause', taskId: 'b' }, 32, { version: 3, elapsedSeconds: 30 }],
      ['resume', { kind: 'resume', taskId: 'b' }, 40, { version: 3, focusStartedAt: at(40) }],
    ]);
    const taskB = () => doc.tasks.find((t) => t.id === 'b')!;
    expect(taskB().focusSeconds).toBe(30);
    expect(taskB().focusIntervals).toEqual([{ startedAt: at(2), endedAt: at(32) }]);

    // Made on another device against version 2: the pass has moved on to 3.
    const stale = {
      ...prepareMutation(doc, { kind: 'cross', taskId: 'b' }, 'm-stale', at(45), () => 'c-stale'),
      expectedPassVersion: 2,
    };
    expect(() => applyMutation(doc, stale, false, at(45))).toThrow(SHARED_FOCUS_CHANGED);
    expect(() => applyMutation(doc, stale, true, at(45))).toThrow(SHARED_FOCUS_CHANGED);

    doc = walk(doc, [
      ['cross', { kind: 'cross', taskId: 'b' }, 50, { version: 4, phase: 'crossed', elapsedSeconds: 40 }],
    ]);
    expect(taskB().focusSeconds).toBe(40);
    expect(taskB().focusIntervals).toHaveLength(2);
    expect(doc.tasks.find((t) => t.id === 'a')!.focusSeconds).toBeUndefined();
  });

  it('pause of the wrong task on a shared pass changes nothing instead of failing', () => {
    const doc = walk(walkDoc(['a', 'b'], withPreset({}, 'final-version'), account), [
      ['start', { kind: 'start' }, 0, {}],
      ['skip b', { kind: 'skip', taskId: 'b' }, 1, { phase: 'focus' }],
    ]);
    const { mutation, doc: after } = run(doc, { kind: 'pause', taskId: 'b' }, 20);
    expect(mutation).toMatchObject({ passId: doc.pass!.id });
    expect(after.pass).toEqual(doc.pass);
  });

  it('a start whose fixed candidate has been crossed off elsewhere is refused', () => {
    const doc = walkDoc(['a', 'b'], withPreset({}, 'final-version'), account);
    const mutation = prepareMutation(doc, { kind: 'start' }, 'm', T0, () => 'p');
    const moved = { ...doc, tasks: [crossedTask('a', 1, at(-5)), makeTask('b', 2)] };
    expect(() => applyMutation(moved, mutation, false, T0)).toThrow(SHARED_FOCUS_CHANGED);
  });
});

// ---------------------------------------------------------------------------------------------
// Invariants over seeded random action sequences

const randomPolicies: Partial<FocusSettings>[] = [
  withPreset({}, 'little-and-often'),
  withPreset({}, 'final-version'),
  withPreset({}, 'five-tasks'),
  withPreset({}, 'stand-out'),
  { ...withPreset({}, 'five-tasks'), supply: 'auto', limit: 3 },
  { ...withPreset({}, 'little-and-often'), supply: 'auto', limit: 4, workFrom: 'beginning' },
  { ...withPreset({}, 'final-version'), limit: 3 },
];

/** What must hold of every document the reducer returns. */
function passInvariantViolations(doc: WorkspaceDocument): string[] {
  const pass = doc.pass;
  if (!pass) return [];
  const problems: string[] = [];
  const open = (id: string | undefined) => !!id && doc.tasks.some((t) => t.id === id && !t.completed);
  if (pass.phase === 'crossed' && !doc.tasks.some((t) => t.id === pass.crossedTaskId))
    problems.push('crossed task missing');
  if (pass.phase === 'focus' && !open(pass.dots[pass.activeIndex])) problems.push('focused task not open');
  if (pass.phase === 'choosing') {
    const reading = pass.candidates[pass.cursor];
    if (reading === undefined) problems.push('choosing past the last candidate');
    else if (!openNotAttempted(doc, pass)(reading)) problems.push('cursor on a candidate that cannot be picked');
  }
  if (pass.kind === 'queue') {
    const queue = pass.queue ?? [];
    const limit = pass.policy.limit;
    if (new Set(queue).size !== queue.length) problems.push('queue holds a task twice');
    if (limit !== null && queue.length > limit) problems.push('queue over its limit');
    if (pass.untouched && (pass.untouched.length === 0 || pass.untouched.some((id) => !queue.includes(id))))
      problems.push('untouched outside the queue');
    if (pass.refillIn !== undefined && (pass.refillIn < 1 || pass.refillIn > queue.length))
      problems.push('refill countdown out of range');
    if (pass.phase === 'focus' && JSON.stringify(pass.dots) !== JSON.stringify([...queue].reverse()))
      problems.push('dots are not the queue reversed');
  }
  return problems;
}

function randomAction(doc: WorkspaceDocument, rnd: () => number, step: number): WorkspaceAction {
  const pick = <T>(items: readonly T[]): T => items[Math.floor(rnd() * items.length)]!;
  const anyTask = () => (doc.tasks.length > 0 ? pick(doc.tasks).id : 'missing');
  const pass = doc.pass;
  const roll = rnd();
  if (roll < 0.06) return { kind: 'capture', titles: [`New ${step}`, ...(rnd() < 0.3 ? [`Other ${step}`] : [])] };
  if (roll < 0.1) return { kind: 'cross-list', taskId: anyTask() };
  if (roll < 0.14) return { kind: 'remove', taskId: anyTask() };
  if (roll < 0.16) return { kind: 'put-first', taskId: anyTask() };
  if (roll < 0.18 && doc.captureBatches.length > 0) return { kind: 'undo', batchId: pick(doc.captureBatches).id };
  if (roll < 0.2) return { kind: 'settings', focusSettings: { ...defaultFocusSettings, ...pick(randomPolicies) } };
  if (roll < 0.23) return { kind: 'cancel' };
  if (!pass || pass.phase === 'done') return { kind: 'start' };
  const wrong = rnd() < 0.1;
  switch (pass.phase) {
    case 'choosing': {
      const shown = wrong ? anyTask() : (pass.candidates[pass.cursor] ?? anyTask());
      return pick([
        { kind: 'dot', taskId: shown },
        { kind: 'skip', taskId: shown },
        { kind: 'dot', taskId: shown },
        { kind: 'previous', taskId: shown },
      ] as WorkspaceAction[]);
    }
    case 'focus': {
      const focused = wrong ? anyTask() : (pass.dots[pass.activeIndex] ?? anyTask());
      return pick([
        { kind: 'cross', taskId: focused },
        { kind: 'cross', taskId: focused },
        { kind: 'pause', taskId: focused },
        { kind: 'resume', taskId: focused },
      ] as WorkspaceAction[]);
    }
    case 'crossed': {
      const crossedId = wrong ? anyTask() : (pass.crossedTaskId ?? anyTask());
      if (rnd() < 0.15) return { kind: 'remove', taskId: crossedId };
      const titles = rnd() < 0.3 ? [`Follow-up ${step}`] : [];
      return rnd() < 0.5
        ? { kind: 'advance', taskId: crossedId, titles }
        : { kind: 'advance', taskId: crossedId, titles, continueTitle: `Again ${step}` };
    }
  }
}

describe('pass invariants over random action sequences', () => {
  it.each(Array.from({ length: 40 }, (_, i) => 1000 + i))('seed %i', (seed) => {
    const rnd = mulberry32(seed);
    let doc = walkDoc(['a', 'b', 'c', 'd', 'e', 'f'], randomPolicies[seed % randomPolicies.length]!);
    let ids = 0;
    const seen = new Set<string>();
    for (let step = 0; step < 150; step += 1) {
      const action = randomAction(doc, rnd, step);
      const now = at(step * 7);
      let next: WorkspaceDocument;
      try {
        next = applyMutation(
          doc,
          prepareMutation(doc, action, `m-${step}`, now, () => `t-${++ids}`),
          false,
          now,
        );
      } catch (error) {
        // Refusals are expected; anything else is a fault, and normalisation must never overfill a queue.
        expect(error, `${action.kind} at step ${step}`).toBeInstanceOf(DomainError);
        expect((error as Error).message).not.toBe('The queue is full');
        continue;
      }
      seen.add(`${action.kind}:${next.pass?.phase ?? 'none'}`);
      expect(passInvariantViolations(next), `${action.kind} at step ${step}`).toEqual([]);
      // A second normalisation finds nothing left to do.
      const again = structuredClone(next);
      normalisePass(again);
      expect(again, `normalisation after ${action.kind} at step ${step}`).toEqual(next);
      doc = next;
    }
    // The sequence must actually have exercised the pass, not just refusals.
    expect(seen.size).toBeGreaterThan(5);
  });
});
