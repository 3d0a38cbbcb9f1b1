import { describe, expect, it } from 'vitest';
import type { WorkspaceAction } from './actions';
import {
  QUEUE_FULL,
  picksInFront,
  queueAfterAdvance,
  queueRoom,
  queueShrankToRefill,
  tasksBehind,
  untouchedAfterChange,
} from './queue';
import { normalisePass } from './pass';
import { defaultFocusSettings, newDocumentFocusSettings, withPreset } from './policies';
import { applyMutation, prepareMutation } from './reducer';
import { emptyWorkspaceDocument, type FocusSettings, type Pass, type Task, type WorkspaceDocument } from './records';

const T0 = '2026-03-02T09:00:00.000Z';
const at = (seconds: number) => new Date(Date.parse(T0) + seconds * 1000).toISOString();

function makeTask(id: string, position: number, completed = false): Task {
  return {
    id,
    title: `Task ${id}`,
    completed,
    createdAt: at(-3600),
    firstWritten: at(-3600),
    continuationOf: null,
    followUpOf: null,
    position,
    attempts: completed ? [{ id: `c-${id}`, at: at(1), passId: null, outcome: 'done', title: `Task ${id}` }] : [],
  };
}

function walkDoc(ids: string[], settings: Partial<FocusSettings>): WorkspaceDocument {
  const doc = emptyWorkspaceDocument('UTC');
  doc.tasks = ids.map((id, i) => makeTask(id, i + 1));
  doc.configured = true;
  doc.focusSettings = { ...defaultFocusSettings, ...settings };
  doc.autoSelectFirstTask = doc.focusSettings.requireFirst;
  return doc;
}

type WalkRow = [label: string, action: WorkspaceAction, expected: Partial<Pass>];

function walk(start: WorkspaceDocument, rows: WalkRow[]): WorkspaceDocument {
  let doc = start;
  let counter = 0;
  rows.forEach(([label, action, expected], index) => {
    const mutation = prepareMutation(doc, action, `m-${index}`, at(index * 10), () => `id-${++counter}`);
    doc = applyMutation(doc, mutation, false, at(index * 10));
    const present = Object.fromEntries(Object.entries(expected).filter(([, value]) => value !== undefined));
    expect(doc.pass, label).toMatchObject(present);
    for (const key of ['refillIn', 'untouched'] as const) {
      if (!(key in expected)) continue;
      // Absent means absent: the fields are left out rather than written empty.
      if (expected[key] === undefined) expect(doc.pass!, `${label}: ${key}`).not.toHaveProperty(key);
    }
  });
  return doc;
}

const cross = (taskId: string): WorkspaceAction => ({ kind: 'cross', taskId });
const done = (taskId: string): WorkspaceAction => ({ kind: 'advance', taskId, titles: [] });
const moreToDo = (taskId: string): WorkspaceAction => ({
  kind: 'advance',
  taskId,
  titles: [],
  continueTitle: `${taskId} again`,
});

describe('queue list rules', () => {
  it.each([
    ['no limit', ['a'], null, Number.POSITIVE_INFINITY],
    ['room left', ['a', 'b'], 5, 3],
    ['over the limit counts as none', ['a', 'b', 'c', 'd'], 3, 0],
  ])('queueRoom: %s', (_name, queue, limit, room) => {
    expect(queueRoom(queue, limit)).toBe(room);
  });

  it.each([
    [['a', 'b', 'c'], ['b', 'c'], true],
    [['a', 'b', 'c', 'd'], ['b', 'c', 'd'], false],
    [['a', 'b'], ['a', 'b'], false],
    [['a'], [], true],
  ])('queueShrankToRefill %j -> %j is %s', (oldQueue, newQueue, expected) => {
    expect(queueShrankToRefill(oldQueue, newQueue)).toBe(expected);
  });

  it.each([
    ['picks in front from the end', picksInFront, 'end', ['q'], ['x', 'q', 'y'], ['y', 'x', 'q']],
    ['picks in front from the beginning', picksInFront, 'beginning', ['q'], ['x', 'y'], ['x', 'y', 'q']],
    ['tasks behind from the end', tasksBehind, 'end', ['q'], ['x', 'y', 'q'], ['q', 'y', 'x']],
    ['tasks behind from the beginning', tasksBehind, 'beginning', ['q'], ['x', 'y'], ['q', 'x', 'y']],
  ] as const)('%s', (_name, place, workFrom, queue, added, expected) => {
    expect(place(queue, added, workFrom, 5)).toEqual(expected);
  });

  it('refuses growth beyond the limit but not a queue already over it when nothing is added', () => {
    expect(() => picksInFront(['a', 'b'], ['c', 'd'], 'end', 3)).toThrow(QUEUE_FULL);
    expect(() => tasksBehind(['a', 'b', 'c'], ['d'], 'end', 3)).toThrow(QUEUE_FULL);
    expect(picksInFront(['a', 'b', 'c', 'd'], ['a'], 'end', 3)).toEqual(['a', 'b', 'c', 'd']);
  });

  it('untouched after a change keeps the untouched and adds the new entries', () => {
    expect(untouchedAfterChange(['b'], ['a', 'b'], ['n', 'a', 'b'])).toEqual(['n', 'b']);
  });

  it.each([
    ['Done drops the task', ['a', 'b', 'c'], 'a', false, ['b', 'c']],
    ['More to do sends it to the end', ['a', 'b', 'c'], 'a', true, ['b', 'c', 'a']],
    ['More to do of a task not queued leaves the queue', ['a', 'b'], 'z', true, ['a', 'b']],
  ])('queueAfterAdvance: %s', (_name, queue, taskId, continued, expected) => {
    expect(queueAfterAdvance(queue, taskId, continued)).toEqual(expected);
  });
});

describe('a little-and-often walk', () => {
  it('fills the queue, counts the refill down and rescans the tasks left', () => {
    const doc = walk(walkDoc(['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'], withPreset({}, 'little-and-often')), [
      [
        'start picks a',
        { kind: 'start' },
        { kind: 'queue', phase: 'choosing', dots: ['a'], cursor: 1, queue: [], scan: { startKind: 'list' } },
      ],
      ['pick b', { kind: 'dot', taskId: 'b' }, { dots: ['a', 'b'] }],
      ['pass c', { kind: 'skip', taskId: 'c' }, { cursor: 3 }],
      ['pick d', { kind: 'dot', taskId: 'd' }, { dots: ['a', 'b', 'd'] }],
      ['pick e', { kind: 'dot', taskId: 'e' }, { phase: 'choosing' }],
      [
        'the fifth pick fills the queue, last pick first',
        { kind: 'dot', taskId: 'f' },
        {
          phase: 'focus',
          scan: null,
          queue: ['f', 'e', 'd', 'b', 'a'],
          dots: ['a', 'b', 'd', 'e', 'f'],
          activeIndex: 4,
          untouched: ['f', 'e', 'd', 'b', 'a'],
          focusStartedAt: at(50),
        },
      ],
      ['cross f', cross('f'), { phase: 'crossed', crossedTaskId: 'f' }],
      [
        'Done leaves four: no refill yet',
        done('f'),
        { phase: 'focus', queue: ['e', 'd', 'b', 'a'], untouched: ['e', 'd', 'b', 'a'], refillIn: undefined },
      ],
      ['cross e', cross('e'), { phase: 'crossed' }],
      [
        'More to do sends e to the end',
        moreToDo('e'),
        { queue: ['d', 'b', 'a', 'e'], untouched: ['d', 'b', 'a'], refillIn: undefined },
      ],
      ['cross d', cross('d'), {}],
      ['Done leaves three', done('d'), { queue: ['b', 'a', 'e'], refillIn: undefined }],
      ['cross b', cross('b'), {}],
      ['down to two: the countdown starts at two', done('b'), { queue: ['a', 'e'], refillIn: 2, untouched: ['a'] }],
      ['cross a', cross('a'), {}],
      ['More to do counts down too', moreToDo('a'), { queue: ['e', 'a'], refillIn: 1, untouched: undefined }],
      ['cross e', cross('e'), {}],
      [
        'the countdown ends: a rescan of the tasks neither queued nor attempted',
        done('e'),
        {
          phase: 'choosing',
          queue: ['a'],
          candidates: ['c', 'g', 'h'],
          dots: [],
          cursor: 0,
          activeIndex: -1,
          autoSelectFirstTask: false,
          scan: { startKind: 'list' },
          refillIn: undefined,
        },
      ],
      ['pick c', { kind: 'dot', taskId: 'c' }, { phase: 'choosing', dots: ['c'] }],
      ['pass g', { kind: 'skip', taskId: 'g' }, { phase: 'choosing' }],
      [
        'picking h ends the scan: the picks go in front',
        { kind: 'dot', taskId: 'h' },
        {
          phase: 'focus',
          scan: null,
          queue: ['h', 'c', 'a'],
          dots: ['a', 'c', 'h'],
          activeIndex: 2,
          untouched: ['h', 'c'],
        },
      ],
    ]);
    expect(doc.tasks.find((t) => t.id === 'a')).toMatchObject({ title: 'a again', completed: false });
    // Every queued task has been worked on except the new picks, so cancel is still refused.
    expect(() =>
      applyMutation(
        doc,
        prepareMutation(doc, { kind: 'cancel' }, 'm-x', at(999), () => 'x'),
        false,
        at(999),
      ),
    ).toThrow('Cross off every task in the session before ending it');
  });

  it('a rescan that finds nothing returns to the queue, and an empty queue with nothing left is done', () => {
    const doc = walk(walkDoc(['a', 'b', 'c'], withPreset({}, 'little-and-often')), [
      ['start', { kind: 'start' }, { dots: ['a'] }],
      ['pick b', { kind: 'dot', taskId: 'b' }, {}],
      ['pick c ends the scan', { kind: 'dot', taskId: 'c' }, { phase: 'focus', queue: ['c', 'b', 'a'] }],
      ['cross c', cross('c'), {}],
      ['down to two', done('c'), { queue: ['b', 'a'], refillIn: 2 }],
      ['cross b', cross('b'), {}],
      ['one more', moreToDo('b'), { queue: ['a', 'b'], refillIn: 1 }],
      ['cross a', cross('a'), {}],
      [
        'the rescan finds nothing and work goes on',
        done('a'),
        { phase: 'focus', queue: ['b'], scan: null, dots: ['b'], activeIndex: 0 },
      ],
      ['cross b', cross('b'), {}],
      ['the queue empties and nothing is left', done('b'), { phase: 'done', queue: [] }],
    ]);
    expect(doc.passHistory[0]!.finishedAt).not.toBeNull();
  });

  it('every queued task worked on once lets cancel end the pass with tasks still queued', () => {
    const worked = walk(walkDoc(['a', 'b', 'c', 'd'], withPreset({}, 'little-and-often')), [
      ['start', { kind: 'start' }, {}],
      ['skip b', { kind: 'skip', taskId: 'b' }, {}],
      ['skip c', { kind: 'skip', taskId: 'c' }, {}],
      ['skip d: a alone is queued', { kind: 'skip', taskId: 'd' }, { phase: 'focus', queue: ['a'] }],
      ['cross a', cross('a'), {}],
      // The queue of one was already below the threshold, so no countdown starts.
      [
        'More to do keeps a queued and worked on',
        moreToDo('a'),
        { phase: 'focus', queue: ['a'], untouched: undefined, refillIn: undefined },
      ],
    ]);
    const mutation = prepareMutation(worked, { kind: 'cancel' }, 'm-c', at(500), () => 'x');
    expect(applyMutation(worked, mutation, false, at(500)).pass).toBeNull();
  });
});

describe('automatic supply', () => {
  it.each([
    ['from the end', 'end', ['d', 'c', 'b', 'a'], ['b', 'a', 'f', 'e']],
    ['from the beginning', 'beginning', ['a', 'b', 'c', 'd'], ['c', 'd', 'e', 'f']],
  ] as const)('tops the queue up behind itself %s once it drops to two', (_name, workFrom, filled, toppedUp) => {
    const settings = { ...withPreset({}, 'five-tasks'), supply: 'auto' as const, limit: 4, workFrom };
    const [head, second] = filled;
    walk(walkDoc(['a', 'b', 'c', 'd', 'e', 'f', 'g'], settings), [
      ['start without a first pick', { kind: 'start' }, { phase: 'choosing', dots: [], cursor: 0 }],
      ['pick a', { kind: 'dot', taskId: 'a' }, {}],
      ['pick b', { kind: 'dot', taskId: 'b' }, {}],
      ['pick c', { kind: 'dot', taskId: 'c' }, {}],
      ['pick d fills the queue', { kind: 'dot', taskId: 'd' }, { phase: 'focus', queue: [...filled] }],
      ['cross the head', cross(head), {}],
      ['three left: nothing taken', done(head), { queue: filled.slice(1) }],
      ['cross the next', cross(second), {}],
      [
        'two left: topped up to the limit from the list at once',
        done(second),
        { phase: 'focus', queue: [...toppedUp], untouched: [...toppedUp], refillIn: undefined },
      ],
    ]);
  });

  it('a queued task crossed off from the list leaves the queue, and the head change restarts the timer', () => {
    const settings = { ...withPreset({}, 'five-tasks'), supply: 'auto' as const, limit: 3 };
    const doc = walk(walkDoc(['a', 'b', 'c', 'd', 'e'], settings), [
      ['start', { kind: 'start' }, {}],
      ['pick a', { kind: 'dot', taskId: 'a' }, {}],
      ['pick b', { kind: 'dot', taskId: 'b' }, {}],
      ['pick c', { kind: 'dot', taskId: 'c' }, { phase: 'focus', queue: ['a', 'b', 'c'], focusStartedAt: at(30) }],
      ['pause', { kind: 'pause', taskId: 'a' }, { elapsedSeconds: 10, focusStartedAt: null }],
      // Crossing off the head in the list: the queue drops to two and takes d behind it.
      [
        'cross a from the list',
        { kind: 'cross-list', taskId: 'a' },
        { queue: ['b', 'c', 'd'], elapsedSeconds: 0, focusStartedAt: at(50) },
      ],
    ]);
    expect(doc.pass!.untouched).toEqual(['b', 'c', 'd']);
  });
});

describe('normalising a queue pass never overfills it', () => {
  it('takes no more picks than the room beside a queue that stands at its limit', () => {
    const doc = walkDoc(['a', 'b', 'c', 'd', 'e', 'f'], withPreset({}, 'little-and-often'));
    doc.pass = {
      id: 'p',
      phase: 'choosing',
      kind: 'queue',
      candidates: ['d', 'e', 'f'],
      cursor: 3,
      dots: ['d', 'e'],
      activeIndex: -1,
      autoSelectFirstTask: false,
      startedAt: T0,
      elapsedSeconds: 0,
      focusStartedAt: null,
      crossedTaskId: null,
      startKind: 'list',
      policy: { ...newDocumentFocusSettings, limit: 3, queueSize: 3 },
      queue: ['a', 'b', 'c'],
      scan: { startKind: 'list' },
    };
    expect(() => normalisePass(doc)).not.toThrow();
    expect(doc.pass).toMatchObject({ phase: 'focus', queue: ['a', 'b', 'c'], dots: ['c', 'b', 'a'] });
  });
});
