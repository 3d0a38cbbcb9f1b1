// Pull: fetch what changed on the service and fold it into the account row's confirmed copy.
import { apiFetch, isApiError, syncTimeoutSignal } from '@/api';
import type { WorkspaceDocument } from '@/domain';
import { offlineDb } from './db';
import { rebaseWorkspace } from './rebase';
import { outboxOf } from './rows';
import {
  applyChangeBatches,
  isChangesResponse,
  validateWorkspaceDocument,
  type ChangesResponse,
} from './syncDocuments';
import { captureScope, scopeCurrent, sync, type SyncScope } from './syncState';
import { accountRowId, type WorkspaceRow } from './types';

export const COULD_NOT_REFRESH = 'Could not refresh';
export const PULL_STALLED = 'The server sent no further changes. Sync will try again later.';

type PullReply = WorkspaceDocument | ChangesResponse | undefined;

function pathFor(row: WorkspaceRow): string {
  const { syncCursor, syncToken } = row.base;
  if (syncCursor) return `/api/workspace/changes?cursor=${encodeURIComponent(syncCursor)}`;
  if (row.protocolChecked && syncToken) return `/api/workspace?syncToken=${encodeURIComponent(syncToken)}`;
  return '/api/workspace';
}

async function fetchRound(path: string): Promise<{ reply: PullReply; reset: boolean }> {
  try {
    return { reply: await apiFetch<PullReply>(path, { signal: syncTimeoutSignal() }), reset: false };
  } catch (error) {
    if (!isApiError(error) || error.code !== 'CURSOR_RESET') throw error;
    return { reply: await apiFetch<PullReply>('/api/workspace', { signal: syncTimeoutSignal() }), reset: true };
  }
}

/**
 * Writes one round's reply; answers the base's cursor afterwards, or nothing when the round
 * was overtaken (row gone or locked, account or session changed) and wrote nothing.
 */
async function foldRound(
  scope: SyncScope,
  reply: PullReply,
  sentCursor: string | undefined,
  reset: boolean,
): Promise<{ cursor: string | undefined } | undefined> {
  return offlineDb.transaction('rw', offlineDb.workspaces, offlineDb.outbox, async () => {
    const row = await offlineDb.workspaces.get(accountRowId(scope.account));
    if (!row || row.locked || !scopeCurrent(scope)) return undefined;
    row.protocolChecked = true;
    row.lastSuccessfulSyncAt = new Date().toISOString();
    delete row.refreshError;
    if ((await outboxOf(row.id)).length === 0) delete row.uploadError;
    if (reply === undefined) {
      await offlineDb.workspaces.put(row);
      return { cursor: row.base.syncCursor };
    }
    if (isChangesResponse(reply)) {
      if (reply.revision > row.base.revision || row.base.syncCursor === sentCursor) {
        row.base = applyChangeBatches(row.base, reply);
      }
    } else {
      const document = validateWorkspaceDocument(reply, scope.account);
      // After a cursor reset the service's copy is the truth even when its revision is lower
      // (restored from a backup, say): keeping the old base would ask with a dead cursor forever.
      if (reset || document.revision >= row.base.revision) row.base = document;
    }
    const rebased = await rebaseWorkspace(row);
    return { cursor: rebased.base.syncCursor };
  });
}

/** Pulls the account's workspace until the service has no more changes; fails with the first error. */
export async function pullWorkspace(account: string): Promise<void> {
  const scope = captureScope(account);
  let first = true;
  let more = false;
  while (first || (more && scopeCurrent(scope))) {
    first = false;
    const row = await offlineDb.workspaces.get(accountRowId(account));
    if (!row || row.locked) break;
    const sentCursor = row.base.syncCursor;
    const { reply, reset } = await fetchRound(pathFor(row));
    const written = await foldRound(scope, reply, sentCursor, reset);
    if (!written) break;
    more = isChangesResponse(reply) && reply.hasMore === true;
    // A service that says "more" without moving the cursor would be asked the same question
    // forever; stop here and let the caller's retry timing decide when to ask again.
    if (more && written.cursor === sentCursor) throw new Error(PULL_STALLED);
  }
  if (scopeCurrent(scope)) sync.lastSyncAt = Date.now();
}

/** Records a failed sync step on the account row, unless the step was overtaken meanwhile. */
export async function recordRowError(
  scope: SyncScope,
  field: 'refreshError' | 'uploadError',
  error: unknown,
  fallback: string,
): Promise<void> {
  const message = error instanceof Error && error.message ? error.message : fallback;
  await offlineDb.transaction('rw', offlineDb.workspaces, async () => {
    if (!scopeCurrent(scope)) return;
    const row = await offlineDb.workspaces.get(accountRowId(scope.account));
    if (!row) return;
    row[field] = message;
    await offlineDb.workspaces.put(row);
  });
}

/** Single-flight pull of the synced account; records a failure on the row and fails with it. */
export async function refreshWorkspace(): Promise<void> {
  const account = sync.syncAccountId;
  if (sync.refreshRunning || account === null) return;
  sync.refreshRunning = true;
  const scope = captureScope(account);
  try {
    await pullWorkspace(account);
  } catch (error) {
    await recordRowError(scope, 'refreshError', error, COULD_NOT_REFRESH);
    throw error;
  } finally {
    sync.refreshRunning = false;
  }
}
