import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import Dexie from 'dexie';
import 'fake-indexeddb/auto';
import { newWorkspaceDocument, type Task, type WorkspaceDocument } from '@/domain';
import { task as taskAt } from '@/domain/reducer.testkit';
import { DATABASE_NAME, OfflineDatabase, offlineDb, openOfflineDb } from './db';
import { runAction } from './pipeline';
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

describe('upgrading to task records', () => {
  it('moves the tasks of each local copy into records of their own and reads the rows back whole', async () => {
    const local = doc([task('c'), task('a', 'Call Ana'), task('b')]);
    const before = row(local);
    // A copy whose tasks cannot be keyed (two with one id) stays whole in its row.
    const odd = row(doc([task('x'), task('x', 'Twin')]), 'import-source:1');
    const entry: OutboxEntry = {
      id: 'q1',
      workspaceId: ROW,
      order: 1,
      action: { kind: 'rename', mutationId: 'q1', revision: 3, occurredAt: '2026-03-01T09:00:00.000Z', taskId: 'a' },
      request: null,
      state: 'pending',
      error: null,
    } as OutboxEntry;
    const v3 = new Dexie(DATABASE_NAME);
    v3.version(3).stores({
      workspaces: 'id,accountId',
      outbox: 'id,workspaceId,[workspaceId+order]',
      settings: 'id',
      bases: 'id',
    });
    await v3.open();
    for (const { base, ...rest } of [before, odd]) {
      await v3.table('workspaces').put(rest);
      await v3.table('bases').put({ id: rest.id, document: base });
    }
    await v3.table('outbox').put(entry);
    v3.close();

    const db = new OfflineDatabase();
    await openOfflineDb(db);
    expect(await db.workspaces.get(ROW)).toEqual(before);
    expect(await db.workspaces.orderBy('id').toArray()).toEqual([before, odd]);
    expect(await db.outbox.toArray()).toEqual([entry]);
    db.close();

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

describe('task records', () => {
  let db: OfflineDatabase;
  let count: ReturnType<typeof countRequests>;

  beforeEach(async () => {
    ({ db, count } = await openCounting('localTasks'));
  });

  afterEach(() => db.close());

  /** One transaction that reads the row and writes it back with a changed local copy. */
  const change = (edit: (local: WorkspaceDocument) => WorkspaceDocument) =>
    db.transaction('rw', db.workspaces, async () => {
      const stored = (await db.workspaces.get(ROW))!;
      await db.workspaces.put({ ...stored, local: edit(stored.local) });
    });

  it('writes only what changed, and every connection reads back what was written', async () => {
    await db.workspaces.put(row(doc([task('a'), task('b'), task('c')])));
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
      const expected = edit((await db.workspaces.get(ROW))!.local);
      await change(edit);
      expect({ name, puts: count.counts.puts, deletes: count.counts.deletes }).toEqual({ name, ...writes });
      expect({ name, local: (await freshRead())!.local }).toEqual({ name, local: expected });
    }
    expect((await db.workspaces.get(ROW))!.local.tasks.map((t) => [t.id, t.title])).toEqual([
      ['c', 'Task c'],
      ['b', 'Call Ana'],
      ['d', 'Task d'],
    ]);
  });

  it('uses its own copy only while no other connection has written the row', async () => {
    await db.workspaces.put(row(doc([task('a'), task('b')])));
    count.reset();
    await db.workspaces.get(ROW);
    expect(count.counts.reads).toBe(0);

    // Another page (or window) of the application changes the row in between.
    const other = new OfflineDatabase();
    await openOfflineDb(other);
    await other.transaction('rw', other.workspaces, async () => {
      const stored = (await other.workspaces.get(ROW))!;
      await other.workspaces.put({ ...stored, local: renamed(stored.local, 'a', 'Changed elsewhere') });
    });

    expect((await db.workspaces.get(ROW))!.local.tasks[0]!.title).toBe('Changed elsewhere');
    expect(count.counts.reads).toBe(1);
    await change((local) => renamed(local, 'b', 'Changed here'));
    expect((await other.workspaces.get(ROW))!.local.tasks.map((t) => t.title)).toEqual([
      'Changed elsewhere',
      'Changed here',
    ]);
    other.close();
  });

  it('writes a row whole over a copy it no longer knows', async () => {
    const first = row(doc([task('a'), task('b')]));
    await db.workspaces.put(first);
    const other = new OfflineDatabase();
    await openOfflineDb(other);
    const elsewhere = (await other.workspaces.get(ROW))!;
    await other.workspaces.put({ ...elsewhere, local: renamed(elsewhere.local, 'a', 'Changed elsewhere') });
    other.close();

    // Written without reading first, from what this connection last saw: exactly this is stored.
    const mine = { ...first, local: renamed(first.local, 'b', 'Changed here') };
    count.reset();
    await db.workspaces.put(mine);
    expect(count.counts).toMatchObject({ cleared: 1, puts: 3 });
    expect(await freshRead()).toEqual(mine);
  });

  it('keeps its copy consistent with the database when a transaction is rolled back', async () => {
    const first = row(doc([task('a'), task('b')]));
    await db.workspaces.put(first);
    await expect(
      db.transaction('rw', db.workspaces, async () => {
        await change((local) => renamed(local, 'a', 'Rolled back'));
        expect((await db.workspaces.get(ROW))!.local.tasks[0]!.title).toBe('Rolled back');
        throw new Error('abandoned');
      }),
    ).rejects.toThrow('abandoned');

    count.reset();
    expect(await db.workspaces.get(ROW)).toEqual(first);
    expect(count.counts.reads).toBe(0);
    await change((local) => renamed(local, 'b', 'Kept'));
    expect((await freshRead())!.local.tasks.map((t) => t.title)).toEqual(['Task a', 'Kept']);
  });

  it('hands out copies that cannot be changed in place', async () => {
    await db.workspaces.put(row(doc([task('a')])));
    const { local } = (await db.workspaces.get(ROW))!;
    expect(() => {
      local.tasks[0]!.title = 'In place';
    }).toThrow(TypeError);
    expect(() => local.tasks.push(task('b'))).toThrow(TypeError);
    expect(() => {
      local.tasks[0]!.attempts.push({ id: 'x', at: '', passId: null, outcome: 'done', title: '' });
    }).toThrow(TypeError);
  });

  it('removes the task records with their row', async () => {
    await db.workspaces.bulkPut([row(doc([task('a')])), row(doc([task('g')]), 'guest')]);
    await db.workspaces.delete(ROW);
    expect(await readStored((r) => r.table('localTasks').toArray())).toEqual([
      { row: 'guest', id: 0, order: ['g'] },
      { row: 'guest', id: 'g', task: task('g') },
    ]);
    expect(await db.workspaces.get(ROW)).toBeUndefined();
    await db.workspaces.put(row(doc([task('b')])));
    expect((await freshRead())!.local.tasks).toEqual([task('b')]);
    await db.workspaces.clear();
    expect(await readStored((r) => r.table('localTasks').count())).toBe(0);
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
