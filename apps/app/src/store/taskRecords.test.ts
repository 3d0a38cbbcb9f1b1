import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import Dexie, { type DBCore, type Middleware } from 'dexie';
import 'fake-indexeddb/auto';
import { newWorkspaceDocument, type Task, type WorkspaceDocument } from '@/domain';
import { task as taskAt } from '@/domain/reducer.testkit';
import { DATABASE_NAME, OfflineDatabase, offlineDb, openOfflineDb } from './db';
import { runAction } from './pipeline';
import { pushOutbox } from './push';
import { resetSyncState, sync } from './syncState';
import { expectInStep, records, settle, signedInDevice, type Device } from './syncTestkit';
import { splitRow } from './taskRecords';
import { countRequests, openCounting, readStored } from './testing/counting';
import { resetDatabase } from './testing/fixtures';
import type { OutboxEntry, WorkspaceRow } from './types';

const ROW = 'account:u1';

const task = (id: string, title = `Task ${id}`): Task => taskAt(id, title, 1);

const doc = (tasks: Task[]): WorkspaceDocument => ({
  ...newWorkspaceDocument('UTC'),
  accountId: 'u1',
  revision: 3,
  configured: true,
  tasks,
});

const row = (local: WorkspaceDocument, id = ROW): WorkspaceRow => ({
  id,
  accountId: 'u1',
  base: doc([task('confirmed')]),
  local,
  locked: false,
});

const renamed = (local: WorkspaceDocument, id: string, title: string): WorkspaceDocument => ({
  ...local,
  tasks: local.tasks.map((t) => (t.id === id ? { ...t, title } : t)),
});

/** What a connection that has never seen the row reads. */
async function freshRead(id = ROW): Promise<WorkspaceRow | undefined> {
  const other = new OfflineDatabase();
  await openOfflineDb(other);
  try {
    return await other.workspaces.get(id);
  } finally {
    other.close();
  }
}

beforeEach(async () => {
  await Dexie.delete(DATABASE_NAME);
});

/** A queue entry as an older version left it. */
const queued = (state: OutboxEntry['state']): OutboxEntry =>
  ({
    id: 'q1',
    workspaceId: ROW,
    order: 1,
    action: { kind: 'rename', mutationId: 'q1', revision: 3, occurredAt: '2026-03-01T09:00:00.000Z', taskId: 'a' },
    request: null,
    state,
    error: null,
  }) as OutboxEntry;

/** The database opened at an older version, with that version's tables (from 3 on). */
async function olderLayout(version: number, extra: Record<string, string>): Promise<Dexie> {
  const older = new Dexie(DATABASE_NAME);
  older.version(version).stores({
    workspaces: 'id,accountId',
    outbox: 'id,workspaceId,[workspaceId+order]',
    settings: 'id',
    bases: 'id',
    ...extra,
  });
  await older.open();
  return older;
}

/** Opened at today's version, the rows (in id order) and the queue read back as they were. */
async function expectUpgradedWhole(rows: WorkspaceRow[], entry: OutboxEntry): Promise<void> {
  const db = new OfflineDatabase();
  await openOfflineDb(db);
  expect(await db.workspaces.get(rows[0]!.id)).toEqual(rows[0]);
  expect(await db.workspaces.orderBy('id').toArray()).toEqual(rows);
  expect(await db.outbox.toArray()).toEqual([entry]);
  db.close();
}

describe('upgrading to task records', () => {
  it('moves the tasks of each local copy into records of their own and reads the rows back whole', async () => {
    const local = doc([task('c'), task('a', 'Call Ana'), task('b')]);
    const before = row(local);
    // A copy whose tasks cannot be keyed (two with one id) stays whole in its row.
    const odd = row(doc([task('x'), task('x', 'Twin')]), 'import-source:1');
    const entry = queued('pending');
    const v3 = await olderLayout(3, {});
    for (const { base, ...rest } of [before, odd]) {
      await v3.table('workspaces').put(rest);
      await v3.table('bases').put({ id: rest.id, document: base });
    }
    await v3.table('outbox').put(entry);
    v3.close();

    await expectUpgradedWhole([before, odd], entry);

    const stored = await readStored((r) => r.table('workspaces').get(ROW));
    expect(stored.local).not.toHaveProperty('tasks');
    expect(stored.local).toMatchObject({ revision: 3, configured: true });
    expect(await readStored((r) => r.table('localTasks').toArray())).toEqual([
      { row: ROW, id: 0, order: ['c', 'a', 'b'] },
      { row: ROW, id: 'a', task: task('a', 'Call Ana') },
      { row: ROW, id: 'b', task: task('b') },
      { row: ROW, id: 'c', task: task('c') },
    ]);
    expect((await readStored((r) => r.table('workspaces').get(odd.id))).local).toEqual(odd.local);
  });
});

describe('upgrading to task records of the confirmed copies', () => {
  it('moves the tasks of each confirmed copy into records of their own and reads the rows back whole', async () => {
    const before = { ...row(doc([task('l')])), base: doc([task('c'), task('a', 'Call Ana'), task('b')]) };
    // A confirmed copy whose tasks cannot be keyed (two with one id) stays whole in its record.
    const odd = { ...row(doc([task('y')]), 'import-source:1'), base: doc([task('x'), task('x', 'Twin')]) };
    const entry = queued('sending');
    // Today's layout: the row without its confirmed copy and with its local tasks split off, the
    // confirmed copy whole in its record.
    const v4 = await olderLayout(4, { localTasks: '[row+id]' });
    for (const { base, ...rest } of [before, odd]) {
      const { stored, records } = splitRow(rest);
      await v4.table('workspaces').put(stored);
      await v4.table('localTasks').bulkPut(records!);
      await v4.table('bases').put({ id: rest.id, document: base });
    }
    await v4.table('outbox').put(entry);
    v4.close();

    await expectUpgradedWhole([before, odd], entry);

    const { tasks: _tasks, ...rest } = before.base;
    void _tasks;
    expect(await readStored((r) => r.table('bases').get(ROW))).toEqual({
      id: ROW,
      document: rest,
      stamp: expect.any(String),
    });
    expect(await readStored((r) => r.table('baseTasks').toArray())).toEqual([
      { row: ROW, id: 0, order: ['c', 'a', 'b'] },
      { row: ROW, id: 'a', task: task('a', 'Call Ana') },
      { row: ROW, id: 'b', task: task('b') },
      { row: ROW, id: 'c', task: task('c') },
    ]);
    expect(await readStored((r) => r.table('bases').get(odd.id))).toEqual({ id: odd.id, document: odd.base });
    expect((await freshRead(odd.id))!.local).toEqual(odd.local);
  });
});

// Both copies of a row are kept as task records the same way: each case runs on either.
describe.each([
  { copy: 'local' as const, records: 'localTasks' },
  { copy: 'base' as const, records: 'baseTasks' },
])('task records of the $copy copy', ({ copy, records }) => {
  let db: OfflineDatabase;
  let count: ReturnType<typeof countRequests>;

  beforeEach(async () => {
    ({ db, count } = await openCounting(records));
  });

  afterEach(() => db.close());

  /** The row with this copy set to `document` (the other copy as it was). */
  const withCopy = (stored: WorkspaceRow, document: WorkspaceDocument): WorkspaceRow => ({
    ...stored,
    [copy]: document,
  });
  const rowWith = (document: WorkspaceDocument, id = ROW) => withCopy(row(doc([task('other')]), id), document);

  /** One transaction that reads the row and writes it back with this copy changed. */
  const change = (edit: (document: WorkspaceDocument) => WorkspaceDocument, on = db) =>
    on.transaction('rw', on.workspaces, async () => {
      const stored = (await on.workspaces.get(ROW))!;
      await on.workspaces.put(withCopy(stored, edit(stored[copy])));
    });

  it('writes only what changed, and every connection reads back what was written', async () => {
    await db.workspaces.put(rowWith(doc([task('a'), task('b'), task('c')])));
    expect(count.counts).toMatchObject({ puts: 4, deletes: 0 });

    const steps: Array<[string, (local: WorkspaceDocument) => WorkspaceDocument, { puts: number; deletes: number }]> = [
      ['a rename', (local) => renamed(local, 'b', 'Call Ana'), { puts: 1, deletes: 0 }],
      ['equal copies of every task', (local) => structuredClone(local), { puts: 0, deletes: 0 }],
      ['a new order', (local) => ({ ...local, tasks: [...local.tasks].reverse() }), { puts: 1, deletes: 0 }],
      [
        'a task removed',
        (local) => ({ ...local, tasks: local.tasks.filter((t) => t.id !== 'a') }),
        { puts: 1, deletes: 1 },
      ],
      ['a task added', (local) => ({ ...local, tasks: [...local.tasks, task('d')] }), { puts: 2, deletes: 0 }],
      ['a field of the rest', (local) => ({ ...local, weekScore: 4 }), { puts: 0, deletes: 0 }],
    ];
    for (const [name, edit, writes] of steps) {
      count.reset();
      const expected = edit((await db.workspaces.get(ROW))![copy]);
      await change(edit);
      expect({ name, puts: count.counts.puts, deletes: count.counts.deletes }).toEqual({ name, ...writes });
      expect({ name, document: (await freshRead())![copy] }).toEqual({ name, document: expected });
    }
    expect((await db.workspaces.get(ROW))![copy].tasks.map((t) => [t.id, t.title])).toEqual([
      ['c', 'Task c'],
      ['b', 'Call Ana'],
      ['d', 'Task d'],
    ]);
  });

  it('uses its own copy only while no other connection has written the row', async () => {
    await db.workspaces.put(rowWith(doc([task('a'), task('b')])));
    count.reset();
    await db.workspaces.get(ROW);
    expect(count.counts.reads).toBe(0);

    // Another page (or window) of the application changes the row in between.
    const other = new OfflineDatabase();
    await openOfflineDb(other);
    await change((document) => renamed(document, 'a', 'Changed elsewhere'), other);

    expect((await db.workspaces.get(ROW))![copy].tasks[0]!.title).toBe('Changed elsewhere');
    expect(count.counts.reads).toBe(1);
    await change((document) => renamed(document, 'b', 'Changed here'));
    expect((await other.workspaces.get(ROW))![copy].tasks.map((t) => t.title)).toEqual([
      'Changed elsewhere',
      'Changed here',
    ]);
    other.close();
  });

  it('writes a copy whole over one it no longer knows', async () => {
    const first = rowWith(doc([task('a'), task('b')]));
    await db.workspaces.put(first);
    const other = new OfflineDatabase();
    await openOfflineDb(other);
    await change((document) => renamed(document, 'a', 'Changed elsewhere'), other);
    other.close();

    // Written without reading first, from what this connection last saw: exactly this is stored.
    const mine = withCopy(first, renamed(first[copy], 'b', 'Changed here'));
    count.reset();
    await db.workspaces.put(mine);
    expect(count.counts).toMatchObject({ cleared: 1, puts: 3 });
    expect(await freshRead()).toEqual(mine);
  });

  it('keeps its copy consistent with the database when a transaction is rolled back', async () => {
    const first = rowWith(doc([task('a'), task('b')]));
    await db.workspaces.put(first);
    await expect(
      db.transaction('rw', db.workspaces, async () => {
        await change((document) => renamed(document, 'a', 'Rolled back'));
        expect((await db.workspaces.get(ROW))![copy].tasks[0]!.title).toBe('Rolled back');
        throw new Error('abandoned');
      }),
    ).rejects.toThrow('abandoned');

    count.reset();
    expect(await db.workspaces.get(ROW)).toEqual(first);
    expect(count.counts.reads).toBe(0);
    await change((document) => renamed(document, 'b', 'Kept'));
    expect((await freshRead())![copy].tasks.map((t) => t.title)).toEqual(['Task a', 'Kept']);
  });

  it('hands out copies that cannot be changed in place', async () => {
    await db.workspaces.put(rowWith(doc([task('a')])));
    const document = (await db.workspaces.get(ROW))![copy];
    expect(() => {
      document.tasks[0]!.title = 'In place';
    }).toThrow(TypeError);
    expect(() => document.tasks.push(task('b'))).toThrow(TypeError);
    expect(() => {
      document.tasks[0]!.attempts.push({ id: 'x', at: '', passId: null, outcome: 'done', title: '' });
    }).toThrow(TypeError);
  });

  it('removes the task records with their row', async () => {
    await db.workspaces.bulkPut([rowWith(doc([task('a')])), rowWith(doc([task('g')]), 'guest')]);
    await db.workspaces.delete(ROW);
    expect(await readStored((r) => r.table(records).toArray())).toEqual([
      { row: 'guest', id: 0, order: ['g'] },
      { row: 'guest', id: 'g', task: task('g') },
    ]);
    expect(await db.workspaces.get(ROW)).toBeUndefined();
    await db.workspaces.put(rowWith(doc([task('b')])));
    expect((await freshRead())![copy].tasks).toEqual([task('b')]);
    await db.workspaces.clear();
    expect(await readStored((r) => r.table(records).count())).toBe(0);
  });
});

describe('an action', () => {
  const count = countRequests('localTasks');

  beforeEach(async () => {
    offlineDb.close();
    offlineDb.use(count.middleware);
    await resetDatabase();
  });

  afterEach(async () => {
    offlineDb.close();
    offlineDb.unuse({ stack: 'dbcore', name: count.name });
    await offlineDb.open();
  });

  it('reads no task records and writes only the task it changed', async () => {
    const tasks = Array.from({ length: 50 }, (_, i) => task(`t${i}`));
    await offlineDb.workspaces.put({ ...row(doc(tasks)), id: 'guest', accountId: null });
    count.reset();
    await runAction('guest', { kind: 'rename', taskId: 't7', titles: ['Renamed'] });
    expect(count.counts).toEqual({ puts: 1, deletes: 0, cleared: 0, reads: 0 });
    expect((await freshRead('guest'))!.local.tasks[7]!.title).toBe('Renamed');
  });
});

describe('draining the queue', () => {
  // Task objects written into the confirmed copies (inside a whole copy or as records of their
  // own), reads of their task records, and transactions that write.
  const seen = { written: 0, reads: 0, writingTransactions: 0 };
  const name = 'CountDrain';
  const counting: Middleware<DBCore> = {
    stack: 'dbcore',
    name,
    level: 5,
    create: (down) => ({
      ...down,
      transaction(stores, mode, options) {
        if (mode === 'readwrite') seen.writingTransactions += 1;
        return down.transaction(stores, mode, options);
      },
      table(wanted) {
        const below = down.table(wanted);
        if (wanted !== 'bases' && wanted !== 'baseTasks') return below;
        return {
          ...below,
          mutate(req) {
            if (req.type === 'put') {
              for (const value of req.values as Array<{ document?: { tasks?: unknown[] }; task?: unknown }>) {
                seen.written += wanted === 'bases' ? (value.document?.tasks?.length ?? 0) : value.task ? 1 : 0;
              }
            }
            return below.mutate(req);
          },
          query(req) {
            if (wanted === 'baseTasks') seen.reads += 1;
            return below.query(req);
          },
        };
      },
    }),
  };
  let device: Device | undefined;

  beforeEach(() => {
    offlineDb.close();
    offlineDb.use(counting);
  });

  afterEach(async () => {
    device?.stop();
    device = undefined;
    resetSyncState();
    offlineDb.close();
    offlineDb.unuse({ stack: 'dbcore', name });
    await offlineDb.open();
  });

  /** A synced list of 40 tasks and five captures queued while nothing was synced, then sent. */
  async function drainFive(): Promise<Device> {
    const d = (device = await signedInDevice());
    const titles = Array.from({ length: 40 }, (_, i) => `Task ${i}`);
    await runAction(d.rowId, { kind: 'setup', timezone: 'UTC', titles });
    await settle();
    sync.syncAccountId = null;
    for (let i = 0; i < 5; i++) await runAction(d.rowId, { kind: 'capture', titles: [`Captured ${i}`] });
    sync.syncAccountId = d.userId;
    Object.assign(seen, { written: 0, reads: 0, writingTransactions: 0 });
    await pushOutbox();
    await settle();
    expect(await d.outbox()).toEqual([]);
    return d;
  }

  it('writes only the task each acknowledgement adds to the confirmed copy and reads none of it back', async () => {
    const d = await drainFive();
    expect({ written: seen.written, reads: seen.reads }).toEqual({ written: 5, reads: 0 });
    await expectInStep(d);
    // And what a page that never saw the row reads is the service's copy.
    expect(records((await freshRead(d.rowId))!.base)).toEqual(records(d.server()));
  });

  it('writes the acknowledgements of a drain in fewer transactions than it has entries', async () => {
    await drainFive();
    // One for the first entry taken and one for the rebuild of the local copy; the five
    // acknowledgements share the rest.
    expect(seen.writingTransactions).toBeLessThan(7);
  });
});
