import Dexie, { type Table, type Transaction } from 'dexie';
import { migrateDocumentToV2, migrateQueuedActions, type TaskIdRemap } from './upgrade';
import type { OutboxEntry, SessionRecord, WorkspaceRow } from './types';

export const DATABASE_NAME = 'quorvanel-offline';

const stores = {
  workspaces: 'id,accountId',
  outbox: 'id,workspaceId,[workspaceId+order]',
  settings: 'id',
};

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

export class OfflineDatabase extends Dexie {
  workspaces!: Table<WorkspaceRow, string>;
  outbox!: Table<OutboxEntry, string>;
  settings!: Table<SessionRecord, string>;

  constructor(name: string = DATABASE_NAME) {
    super(name);
    this.version(1).stores(stores);
    this.version(2).stores(stores).upgrade(upgradeToV2);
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
