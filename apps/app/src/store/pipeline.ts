// The action pipeline: apply an action, start its upload, and land what it made due; and the
// user's answers to a blocked queue entry.
import type { WorkspaceAction, WorkspaceDocument } from '@/domain';
import { applyAction, type FocusGuard } from './apply';
import { automationDelay } from './automationDelay';
import { offlineDb } from './db';
import { requestPush } from './push';
import { rebaseWorkspace } from './rebase';
import { releaseDueItems } from './release';

export { applyAction, type FocusGuard } from './apply';
export { effectOfAction, isSharedPassAction, toServerActions } from '@/domain';
export { enqueueActions, rebaseWorkspace, updateEntryIfCurrent, type EntryGuard } from './rebase';

/** The one way to change a workspace: apply, queue and save in one transaction, then upload. */
export async function runAction(
  workspaceId: string,
  action: WorkspaceAction,
  guard?: FocusGuard,
): Promise<WorkspaceDocument> {
  await automationDelay();
  const result = await applyAction(workspaceId, action, guard);
  void requestPush();
  if (action.kind === 'planning-save' || action.kind === 'settings') await releaseDueItems();
  return result;
}

export async function retryBlockedChange(entryId: string): Promise<void> {
  await offlineDb.transaction('rw', offlineDb.workspaces, offlineDb.outbox, async () => {
    const entry = await offlineDb.outbox.get(entryId);
    if (!entry || entry.state !== 'blocked') return;
    const { errorCode: _dropped, ...rest } = entry;
    void _dropped;
    await offlineDb.outbox.put({ ...rest, state: 'pending', error: null });
  });
  void requestPush();
}

export async function discardBlockedChange(entryId: string): Promise<void> {
  await offlineDb.transaction('rw', offlineDb.workspaces, offlineDb.outbox, async () => {
    const entry = await offlineDb.outbox.get(entryId);
    if (!entry || entry.state !== 'blocked') return;
    await offlineDb.outbox.delete(entryId);
    const row = await offlineDb.workspaces.get(entry.workspaceId);
    if (row) await rebaseWorkspace(row);
  });
  void requestPush();
}
