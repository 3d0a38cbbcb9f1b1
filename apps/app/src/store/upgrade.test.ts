/* eslint-disable @typescript-eslint/no-explicit-any */
import { beforeEach, describe, expect, it } from 'vitest';
import Dexie from 'dexie';
import 'fake-indexeddb/auto';
import { DATABASE_NAME, OfflineDatabase, openOfflineDb } from './db';
import { migrateDocumentToV2, migrateQueuedActions, type TaskIdRemap } from './upgrade';

// Documents as the older task model wrote them: continuation chains and completion events.
function legacyTask(id: string, position: number, extra: Record<string, unknown> = {}) {
  return {
    id,
    title: `title ${id}`,
    completed: false,
    createdAt: `2026-01-0${position}T10:00:00.000Z`,
    firstWritten: `2026-01-0${position}T09:00:00.000Z`,
    continuationOf: null,
    followUpOf: null,
    position,
    ...extra,
  };
}

function legacyDocument(tasks: object[], completionEvents: object[] = [], extra: Record<string, unknown> = {}) {
  return {
    accountId: 'u1',
    revision: 3,
    configured: true,
    timezone: 'UTC',
    tasks,
    horizons: [],
    pass: null,
    passHistory: [],
    completionEvents,
    captureBatches: [],
    captureBatchId: null,
    weekScore: 0,
    previousWeekScore: 0,
    syncCursor: 'c1',
    syncToken: 't1',
    ...extra,
  };
}

const event = (id: string, taskId: string, day: number) => ({
  id,
  taskId,
  completedAt: `2026-02-0${day}T12:00:00.000Z`,
  passId: `p${day}`,
});

// A → B → C, each crossed off with an event; C finished. F is a follow-up of B.
function chainFixture() {
  return legacyDocument(
    [
      legacyTask('A', 1, { completed: true, note: 'old note' }),
      legacyTask('B', 2, { completed: true, continuationOf: 'A' }),
      legacyTask('C', 3, { completed: true, continuationOf: 'B', note: 'live note' }),
      legacyTask('F', 4, { followUpOf: 'B' }),
    ],
    [event('eA', 'A', 1), event('eB', 'B', 2), event('eC', 'C', 3)],
    {
      passHistory: [{ id: 'p1', startedAt: 'x', finishedAt: null, candidateIds: ['B', 'F'] }],
      captureBatches: [{ id: 'b1', taskIds: ['B', 'C', 'F'], undoable: true, followUpUndo: {} }],
      pass: {
        id: 'p9',
        phase: 'choosing',
        candidates: ['A', 'C', 'F'],
        dots: ['C'],
        crossedTaskId: 'B',
        queue: ['B', 'C'],
        untouched: ['C', 'A'],
      },
    },
  );
}

describe('migrateDocumentToV2', () => {
  it('folds a chain into one task with its attempts and remaps every reference', () => {
    const table: TaskIdRemap = new Map();
    const doc = migrateDocumentToV2(chainFixture(), table) as any;
    expect(doc.tasks.map((t: any) => [t.id, t.title, t.completed])).toEqual([
      ['A', 'title C', true],
      ['F', 'title F', false],
    ]);
    const merged = doc.tasks[0];
    expect(merged.firstWritten).toBe('2026-01-01T09:00:00.000Z');
    expect(merged.attempts).toEqual([
      {
        id: 'eA',
        at: '2026-02-01T12:00:00.000Z',
        passId: 'p1',
        outcome: 'continued',
        title: 'title A',
        position: 1,
        note: 'old note',
      },
      { id: 'eB', at: '2026-02-02T12:00:00.000Z', passId: 'p2', outcome: 'continued', title: 'title B', position: 2 },
      { id: 'eC', at: '2026-02-03T12:00:00.000Z', passId: 'p3', outcome: 'done', title: 'title C' },
    ]);
    expect(doc.tasks[1].origin).toEqual({ taskId: 'A', attemptId: 'eB' });
    expect(doc.completionEvents).toEqual([]);
    expect(doc).not.toHaveProperty('syncCursor');
    expect(doc).not.toHaveProperty('syncToken');
    expect(doc.passHistory[0].candidateIds).toEqual(['A', 'F']);
    expect(doc.captureBatches).toEqual([{ id: 'b1', taskIds: ['A', 'F'], undoable: true }]);
    expect(doc.pass).toMatchObject({
      candidates: ['A', 'A', 'F'],
      dots: ['A'],
      crossedTaskId: 'A',
      queue: ['A'],
      untouched: ['A'],
    });
  });

  it('keeps an open chain end without a done attempt and absorbs only the lowest continuation', () => {
    const doc = migrateDocumentToV2(
      legacyDocument(
        [
          legacyTask('A', 1, { completed: true }),
          legacyTask('X', 3, { continuationOf: 'A' }),
          legacyTask('B', 2, { continuationOf: 'A' }),
        ],
        [event('eA', 'A', 1)],
      ),
      new Map(),
    ) as any;
    expect(doc.tasks.map((t: any) => [t.id, t.title, t.continuationOf, t.attempts.map((a: any) => a.outcome)])).toEqual(
      [
        ['A', 'title B', null, ['continued']],
        ['X', 'title X', null, []],
      ],
    );
  });

  it.each([
    ['no tasks', legacyDocument([]), false],
    ['a task with an empty attempts list', legacyDocument([{ ...legacyTask('A', 1), attempts: [] }]), true],
  ])('handles a document with %s', (_, input, unchanged) => {
    const out = migrateDocumentToV2(input, new Map()) as any;
    if (unchanged) {
      expect(out).toBe(input);
      expect(out.syncCursor).toBe('c1');
    } else {
      expect(out.completionEvents).toEqual([]);
      expect(out).not.toHaveProperty('syncToken');
    }
  });

  it('never drops tasks whose continuations form a cycle', () => {
    const doc = migrateDocumentToV2(
      legacyDocument([legacyTask('A', 1, { continuationOf: 'B' }), legacyTask('B', 2, { continuationOf: 'A' })]),
      new Map(),
    ) as any;
    expect(doc.tasks).toHaveLength(1);
    expect(doc.tasks[0].attempts).toHaveLength(1);
  });
});

describe('migrateQueuedActions', () => {
  const table = (): TaskIdRemap => {
    const t: TaskIdRemap = new Map();
    migrateDocumentToV2(chainFixture(), t);
    return t;
  };

  it.each([
    ['rename of an absorbed task', { kind: 'rename', taskId: 'B', titles: ['x'] }, undefined],
    ['note of an absorbed task', { kind: 'note', taskId: 'B', note: 'x' }, undefined],
    ['cross of an absorbed task', { kind: 'cross', taskId: 'B' }, undefined],
    ['remove of an absorbed task', { kind: 'remove', taskId: 'B' }, { kind: 'remove', taskId: 'A', attemptId: 'eB' }],
    [
      'rename of the live task',
      { kind: 'rename', taskId: 'C', titles: ['x'] },
      { kind: 'rename', taskId: 'A', titles: ['x'] },
    ],
    ['start with candidates', { kind: 'start', candidateIds: ['B', 'F'] }, { kind: 'start', candidateIds: ['A', 'F'] }],
  ])('%s', (_, action, expected) => {
    expect(migrateQueuedActions([action], table())).toEqual(expected === undefined ? [] : [expected]);
  });

  it('turns a queued continuation into a next-step title and lets later actions follow it', () => {
    const t = table();
    const [capture, rename] = migrateQueuedActions(
      [
        {
          kind: 'capture',
          tasks: [
            { id: 'N', title: 'next step', continuationOf: 'C', firstWritten: 'x' },
            { id: 'G', title: 'follow', followUpOf: 'B', firstWritten: 'x', continuationOf: null },
          ],
        },
        { kind: 'rename', taskId: 'N', titles: ['renamed'] },
      ],
      t,
    );
    expect(capture).toEqual({
      kind: 'capture',
      taskId: 'A',
      continueTitle: 'next step',
      tasks: [{ id: 'G', title: 'follow', origin: { taskId: 'A', attemptId: 'eB' } }],
    });
    expect(rename).toEqual({ kind: 'rename', taskId: 'A', titles: ['renamed'] });
  });
});

describe('database upgrade', () => {
  beforeEach(async () => {
    await Dexie.delete(DATABASE_NAME);
  });

  async function writeVersionOne(entries: object[], doc: object = chainFixture()) {
    const v1 = new Dexie(DATABASE_NAME);
    v1.version(1).stores({ workspaces: 'id,accountId', outbox: 'id,workspaceId,[workspaceId+order]', settings: 'id' });
    await v1.open();
    await v1.table('workspaces').put({ id: 'account:u1', accountId: 'u1', base: doc, local: doc, locked: false });
    await v1.table('outbox').bulkPut(entries);
    v1.close();
  }

  it('upgrades rows and queued entries on open', async () => {
    await writeVersionOne([
      {
        id: 'q2',
        workspaceId: 'account:u1',
        order: 2,
        action: { kind: 'rename', taskId: 'B', titles: ['x'] },
        request: null,
        state: 'pending',
        error: null,
      },
      {
        id: 'q1',
        workspaceId: 'account:u1',
        order: 1,
        action: { kind: 'remove', taskId: 'B' },
        request: { body: 1 },
        state: 'sending',
        error: null,
      },
      {
        id: 'q3',
        workspaceId: 'account:u1',
        order: 3,
        action: { kind: 'note', taskId: 'F', note: 'n' },
        request: null,
        state: 'blocked',
        error: 'Refused',
      },
    ]);
    const db = new OfflineDatabase();
    await openOfflineDb(db);
    const row = await db.workspaces.get('account:u1');
    expect(row!.local.tasks.map((t) => t.id)).toEqual(['A', 'F']);
    expect(row!.base.tasks.map((t) => t.id)).toEqual(['A', 'F']);
    const entries = await db.outbox.orderBy('id').toArray();
    expect(entries).toEqual([
      {
        id: 'q1',
        workspaceId: 'account:u1',
        order: 1,
        action: { kind: 'remove', taskId: 'A', attemptId: 'eB' },
        request: null,
        state: 'pending',
        error: null,
        upgraded: true,
      },
      {
        id: 'q3',
        workspaceId: 'account:u1',
        order: 3,
        action: { kind: 'note', taskId: 'F', note: 'n' },
        request: null,
        state: 'blocked',
        error: 'Refused',
        upgraded: true,
      },
    ]);
    db.close();
  });

  it('keeps the older data intact and readable when the upgrade fails', async () => {
    const broken = { ...chainFixture(), tasks: [legacyTask('A', 1)], captureBatches: [{ id: 'b', taskIds: 5 }] };
    await writeVersionOne([], broken);
    const db = new OfflineDatabase();
    await expect(openOfflineDb(db)).rejects.toThrow(/^Could not upgrade the data on this device: /);
    db.close();
    const v1 = new Dexie(DATABASE_NAME);
    v1.version(1).stores({ workspaces: 'id,accountId', outbox: 'id,workspaceId,[workspaceId+order]', settings: 'id' });
    await v1.open();
    expect(v1.verno).toBe(1);
    const row = await v1.table('workspaces').get('account:u1');
    expect(row.base).toEqual(broken);
    v1.close();
  });
});
