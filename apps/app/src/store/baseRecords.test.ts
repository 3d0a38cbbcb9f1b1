import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import Dexie from 'dexie';
import 'fake-indexeddb/auto';
import { newWorkspaceDocument, type WorkspaceDocument } from '@/domain';
import { leaveBasesOut } from './baseRecords';
import { DATABASE_NAME, OfflineDatabase, openOfflineDb } from './db';
import { countRequests, openCounting, readStored } from './testing/counting';
import type { OutboxEntry, WorkspaceRow } from './types';

const doc = (revision: number, title: string): WorkspaceDocument => ({
  ...newWorkspaceDocument('UTC'),
  accountId: 'u1',
  revision,
  configured: true,
  tasks: [
    {
      id: 't1',
      title,
      completed: false,
      createdAt: '2026-03-01T08:00:00.000Z',
      firstWritten: '2026-03-01T08:00:00.000Z',
      continuationOf: null,
      followUpOf: null,
      position: 1,
      attempts: [],
    },
  ],
});

const row = (base: WorkspaceDocument, local: WorkspaceDocument): WorkspaceRow => ({
  id: 'account:u1',
  accountId: 'u1',
  base,
  local,
  locked: false,
  lastSuccessfulSyncAt: '2026-03-01T09:00:00.000Z',
});

beforeEach(async () => {
  await Dexie.delete(DATABASE_NAME);
});

describe('upgrading rows that hold their confirmed copy', () => {
  it('moves the confirmed copy into its own record and reads the row back whole', async () => {
    // The layout before: both copies inside the row.
    const before = row(doc(4, 'Confirmed'), doc(4, 'Local'));
    const entry: OutboxEntry = {
      id: 'q1',
      workspaceId: 'account:u1',
      order: 1,
      action: {
        kind: 'rename',
        mutationId: 'q1',
        revision: 4,
        occurredAt: '2026-03-01T09:00:00.000Z',
        taskId: 't1',
        titles: ['Local'],
      },
      request: null,
      state: 'pending',
      error: null,
    };
    const v2 = new Dexie(DATABASE_NAME);
    v2.version(2).stores({ workspaces: 'id,accountId', outbox: 'id,workspaceId,[workspaceId+order]', settings: 'id' });
    await v2.open();
    await v2.table('workspaces').put(before);
    await v2.table('outbox').put(entry);
    v2.close();

    const db = new OfflineDatabase();
    await openOfflineDb(db);
    expect(await db.workspaces.get('account:u1')).toEqual(before);
    expect(await db.workspaces.where('accountId').equals('u1').toArray()).toEqual([before]);
    expect(await db.outbox.toArray()).toEqual([entry]);
    db.close();

    const stored = await readStored((r) => r.table('workspaces').get('account:u1'));
    expect(stored).toMatchObject({ id: 'account:u1', lastSuccessfulSyncAt: before.lastSuccessfulSyncAt });
    expect(stored).not.toHaveProperty('base');
    // Its tasks are records of their own (taskRecords.test.ts), the rest stays in the record.
    const { tasks, ...rest } = before.base;
    expect(await readStored((r) => r.table('bases').get('account:u1'))).toEqual({
      id: 'account:u1',
      document: rest,
      stamp: expect.any(String),
    });
    expect(await readStored((r) => r.table('baseTasks').toArray())).toEqual([
      { row: 'account:u1', id: 0, order: ['t1'] },
      { row: 'account:u1', id: 't1', task: tasks[0] },
    ]);
  });
});

describe('writing rows', () => {
  let db: OfflineDatabase;
  let count: ReturnType<typeof countRequests>;

  beforeEach(async () => {
    ({ db, count } = await openCounting('bases'));
  });

  afterEach(() => db.close());

  it('writes the confirmed copy only when the row holds a new one', async () => {
    await db.workspaces.put(row(doc(1, 'A'), doc(1, 'A')));
    expect(count.counts.puts).toBe(1);

    // An action: the local copy changes, the confirmed copy read with the row does not.
    await db.transaction('rw', db.workspaces, async () => {
      const stored = (await db.workspaces.get('account:u1'))!;
      await db.workspaces.put({ ...stored, local: doc(1, 'B') });
    });
    expect(count.counts.puts).toBe(1);

    // An acknowledgement: a new confirmed copy.
    const stored = (await db.workspaces.get('account:u1'))!;
    await db.workspaces.put({ ...stored, base: doc(2, 'B') });
    expect(count.counts.puts).toBe(2);
    expect(await db.workspaces.get('account:u1')).toMatchObject({ base: doc(2, 'B'), local: doc(1, 'B') });
  });

  it('leaves the confirmed copy unread and as stored in a transaction that asks for that', async () => {
    await db.workspaces.put(row(doc(1, 'A'), doc(1, 'A')));
    await db.transaction('rw', db.workspaces, async (tx) => {
      const undo = leaveBasesOut(tx.idbtrans);
      const stored = (await db.workspaces.get('account:u1'))!;
      expect('base' in stored).toBe(false);
      await db.workspaces.put({ ...stored, local: doc(2, 'B') });
      undo();
      expect((await db.workspaces.get('account:u1'))!.base).toEqual(doc(1, 'A'));
    });
    expect(await db.workspaces.get('account:u1')).toEqual(row(doc(1, 'A'), doc(2, 'B')));
    expect(count.counts.puts).toBe(1);
  });

  it('writes a confirmed copy again when the transaction that wrote it was rolled back', async () => {
    await db.workspaces.put(row(doc(1, 'A'), doc(1, 'A')));
    const next = { ...(await db.workspaces.get('account:u1'))!, base: doc(2, 'B') };
    await expect(
      db.transaction('rw', db.workspaces, async () => {
        await db.workspaces.put(next);
        throw new Error('abandoned');
      }),
    ).rejects.toThrow('abandoned');
    expect((await db.workspaces.get('account:u1'))!.base.revision).toBe(1);

    await db.workspaces.put(next);
    expect((await db.workspaces.get('account:u1'))!.base).toEqual(doc(2, 'B'));
  });

  it('removes the confirmed copy with its row', async () => {
    await db.workspaces.bulkPut([row(doc(1, 'A'), doc(1, 'A')), { ...row(doc(1, 'G'), doc(1, 'G')), id: 'guest' }]);
    await db.workspaces.delete('account:u1');
    expect(await readStored((r) => r.table('bases').toArray())).toEqual([
      { id: 'guest', document: expect.not.objectContaining({ tasks: expect.anything() }), stamp: expect.any(String) },
    ]);
    expect(await readStored((r) => r.table('baseTasks').toArray())).toEqual([
      { row: 'guest', id: 0, order: ['t1'] },
      { row: 'guest', id: 't1', task: doc(1, 'G').tasks[0] },
    ]);
    await db.workspaces.clear();
    expect(await readStored((r) => r.table('bases').count())).toBe(0);
    expect(await readStored((r) => r.table('baseTasks').count())).toBe(0);
  });
});
