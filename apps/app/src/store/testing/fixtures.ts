import 'fake-indexeddb/auto';
import { newWorkspaceDocument, type WorkspaceDocument } from '@/domain';
import { offlineDb } from '../db';
import { defaultSession } from '../rows';
import { accountRowId, type WorkspaceRow } from '../types';

/** A fresh, empty database for each test. */
export async function resetDatabase(): Promise<void> {
  offlineDb.close();
  await offlineDb.delete();
  await offlineDb.open();
}

export function accountDocument(userId: string, extra: Partial<WorkspaceDocument> = {}): WorkspaceDocument {
  return { ...newWorkspaceDocument('UTC'), accountId: userId, revision: 7, ...extra };
}

/** An account row whose base and local copies are the given document, shown as the active row. */
export async function seedAccountRow(userId: string, doc: WorkspaceDocument): Promise<WorkspaceRow> {
  const row: WorkspaceRow = {
    id: accountRowId(userId),
    accountId: userId,
    base: structuredClone(doc),
    local: structuredClone(doc),
    locked: false,
  };
  await offlineDb.workspaces.put(row);
  await offlineDb.settings.put({ ...defaultSession(), active: row.id, user: { id: userId } });
  return row;
}
