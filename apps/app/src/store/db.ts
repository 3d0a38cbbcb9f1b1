import Dexie, { type Table, type Transaction } from 'dexie';
import { BASES_TABLE, baseRecordsMiddleware } from './baseRecords';
import {
  BASE_TASKS_TABLE,
  CONFIRMED_COPIES,
  splitRecord,
  splitRow,
  TASKS_SCHEMA,
  TASKS_TABLE,
  taskRecordsMiddleware,
} from './taskRecords';
import { migrateDocumentToV2, migrateQueuedActions, type TaskIdRemap } from './upgrade';
import type { OutboxEntry, SessionRecord, WorkspaceRow } from './types';

export const DATABASE_NAME = 'quorvanel-offline';

const stores = {
  workspaces: 'id,accountId',
  outbox: 'id,workspaceId,[workspaceId+order]',
  settings: 'id',
};

/** From version 3 each row's confirmed copy is a record of its own (see baseRecords.ts). */
const storesV3 = { ...stores, [BASES_TABLE]: 'id' };

/** From version 4 each task of a row's local copy is a record of its own (see taskRecords.ts). */
const storesV4 = { ...storesV3, [TASKS_TABLE]: TASKS_SCHEMA };

/** From version 5 each task of a row's confirmed copy is a record of its own too. */
const storesV5 = { ...storesV4, [BASE_TASKS_TABLE]: TASKS_SCHEMA };

/** Runs inside the version-change transaction; any throw aborts it and leaves version 1 intact. */
export async function upgradeToV2(tx: Transaction): Promise<void> {
  const tables = new Map<string, TaskIdRemap>();
  const rows = (await tx.table('workspaces').toArray()) as WorkspaceRow[];
  for (const row of rows) {
    const table: TaskIdRemap = new Map();
    row.base = migrateDocumentToV2(row.base, table);
    row.local = migrateDocumentToV2(row.local, table);
    tables.set(row.id, table);
  }
  await tx.table('workspaces').bulkPut(rows);

  const entries = ((await tx.table('outbox').toArray()) as OutboxEntry[]).sort((a, b) => a.order - b.order);
  for (const entry of entries) {
    const [action] = migrateQueuedActions([entry.action], tables.get(entry.workspaceId) ?? new Map());
    if (action === undefined) {
      await tx.table('outbox').delete(entry.id);
      continue;
    }
    await tx.table('outbox').put({
      ...entry,
      action,
      request: null,
      upgraded: true,
      state: entry.state === 'sending' ? 'pending' : entry.state,
    });
  }
}

/** Moves each row's confirmed copy out of the row into the bases table. */
export async function upgradeToV3(tx: Transaction): Promise<void> {
  const rows = (await tx.table('workspaces').toArray()) as Array<Partial<WorkspaceRow> & { id: string }>;
  const bases = rows.filter((row) => row.base !== undefined).map((row) => ({ id: row.id, document: row.base }));
  await tx.table(BASES_TABLE).bulkPut(bases);
  await tx.table('workspaces').bulkPut(
    rows.map((row) => {
      const { base: _moved, ...rest } = row;
      void _moved;
      return rest;
    }),
  );
}

/** Moves the tasks of each row's local copy out of the row into records of their own. */
export async function upgradeToV4(tx: Transaction): Promise<void> {
  const rows = (await tx.table('workspaces').toArray()) as Array<Record<string, unknown> & { id: string }>;
  const split = rows.map((row) => splitRow(row));
  await tx.table(TASKS_TABLE).bulkPut(split.flatMap((row) => row.records ?? []));
  await tx.table('workspaces').bulkPut(split.map((row) => row.stored));
}

/** Moves the tasks of each confirmed copy out of its record into records of their own. */
export async function upgradeToV5(tx: Transaction): Promise<void> {
  const bases = (await tx.table(BASES_TABLE).toArray()) as Array<Record<string, unknown> & { id: string }>;
  const split = bases.map((record) => splitRecord(CONFIRMED_COPIES, record));
  await tx.table(BASE_TASKS_TABLE).bulkPut(split.flatMap((record) => record.records ?? []));
  await tx.table(BASES_TABLE).bulkPut(split.map((record) => record.stored));
}

export class OfflineDatabase extends Dexie {
  workspaces!: Table<WorkspaceRow, string>;
  outbox!: Table<OutboxEntry, string>;
  settings!: Table<SessionRecord, string>;

  constructor(name: string = DATABASE_NAME) {
    // Without Dexie's optimistic query cache: a live query would otherwise see a running
    // transaction's task records next to the row as last committed, and join the two.
    super(name, { cache: 'disabled' });
    this.version(1).stores(stores);
    this.version(2).stores(stores).upgrade(upgradeToV2);
    this.version(3).stores(storesV3).upgrade(upgradeToV3);
    this.version(4).stores(storesV4).upgrade(upgradeToV4);
    this.version(5).stores(storesV5).upgrade(upgradeToV5);
    this.use(baseRecordsMiddleware);
    this.use(taskRecordsMiddleware);
  }
}

/** The one database of the main window. */
export const offlineDb = new OfflineDatabase();

/**
 * Opens the database. A failed upgrade leaves the older data as it was (the version change is
 * one transaction) and is reported with what failed, so the shell can say so instead of loading.
 */
export async function openOfflineDb(db: OfflineDatabase = offlineDb): Promise<void> {
  try {
    await db.open();
  } catch (error) {
    const reason = error instanceof Error ? error.message : String(error);
    throw new Error(`Could not upgrade the data on this device: ${reason}`, { cause: error });
  }
}
