// Push: send the synced account's outbox one entry at a time, oldest first, and fold each
// acknowledgement into the confirmed copy. Entry writes go through guarded transactions, so a
// sign-out, purge or account switch that lands while a request is out always wins.
import Dexie from 'dexie';
import { apiFetch, isApiError, syncTimeoutSignal } from '@/api';
import { isSharedPassAction, type WorkspaceDocument } from '@/domain';
import { BASES_TABLE } from './baseRecords';
import { offlineDb } from './db';
import { withLock, syncLockName } from './locks';
import { rebaseWorkspace, updateEntryIfCurrent } from './rebase';
import { pullWorkspace, recordRowError } from './pull';
import { getSession } from './rows';
import {
  applyChangeBatches,
  isChangesResponse,
  validateWorkspaceDocument,
  type ChangesResponse,
} from './syncDocuments';
import { finishTransferIfDrained, focusRecovery, nextEntryToSend } from './syncQueue';
import {
  backoffDelay,
  captureScope,
  clearPushTimer,
  pushWaitUntil,
  scopeCurrent,
  sync,
  type SyncScope,
} from './syncState';
import { accountRowId, type OutboxEntry, type WorkspaceRow } from './types';

export const COULD_NOT_UPLOAD = 'Could not upload';
export const RECOVERY_NOT_ACKNOWLEDGED = 'RECOVERY_NOT_ACKNOWLEDGED';
export const RECOVERY_NOT_ACKNOWLEDGED_MESSAGE =
  'The server has not confirmed this recovered work. The saved action has been retained.';
/** Revision conflicts answered by pull-and-retry in a row; the next one fails the run. */
export const MAX_CONFLICT_RETRIES = 5;

export const FULL_ACTIONS_PATH = '/api/workspace/actions';
export const INCREMENTAL_ACTIONS_PATH = '/api/workspace/sync/actions';

type ActionReply = WorkspaceDocument | ChangesResponse;

const confirmedCopies = () => offlineDb.table<{ id: string; document: WorkspaceDocument }, string>(BASES_TABLE);

/** Runs `work` on the account row in one transaction, only while the run is still current. */
function onCurrentRow<T>(scope: SyncScope, work: (row: WorkspaceRow) => Promise<T>): Promise<T | undefined> {
  return offlineDb.transaction('rw', offlineDb.workspaces, offlineDb.outbox, confirmedCopies(), async () => {
    const row = await offlineDb.workspaces.get(accountRowId(scope.account));
    if (!row || row.locked || !scopeCurrent(scope)) return undefined;
    return work(row);
  });
}

/**
 * Takes the next entry and freezes its request on first send, inside the caller's transaction
 * on the row; nothing when the run must stop.
 */
async function freezeIn(scope: SyncScope, row: WorkspaceRow): Promise<OutboxEntry | undefined> {
  const entry = await nextEntryToSend(row);
  if (!entry || entry.state === 'blocked') return undefined;
  if (entry.request === null || entry.request === undefined) {
    const incremental = row.base.incrementalSyncVersion === 1 && !!row.base.syncCursor;
    // The request keeps its body and endpoint until acknowledged, so a resend after a lost
    // reply is the same request and the service recognises its mutation id.
    entry.request = { ...entry.action, accountId: scope.account, revision: row.base.revision };
    if (incremental) entry.protocol = 'incremental';
    else delete entry.protocol;
  }
  entry.state = 'sending';
  await offlineDb.outbox.put(entry);
  return entry;
}

function freezeNext(scope: SyncScope): Promise<OutboxEntry | undefined> {
  return onCurrentRow(scope, (row) => freezeIn(scope, row));
}

async function send(entry: OutboxEntry, account: string): Promise<ActionReply> {
  const path = entry.protocol === 'incremental' ? INCREMENTAL_ACTIONS_PATH : FULL_ACTIONS_PATH;
  const reply = await apiFetch<unknown>(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(entry.request),
    signal: syncTimeoutSignal(),
  });
  return isChangesResponse(reply) ? reply : validateWorkspaceDocument(reply, account);
}

/** An entry taken to send, and its request when it is already out. */
interface Taken {
  entry: OutboxEntry;
  reply?: Promise<ActionReply>;
}

/**
 * Sends the entry the acknowledgement's transaction just took, while that transaction commits.
 * Safe against a crash or an abort before the commit: the entry it acknowledged then stays
 * "sending" and goes again first, and both are recognised by their mutation ids, so the service
 * applies each once and in order (the one acknowledged was applied before this one went out).
 * Outside the transaction's context: nothing the request does may run inside it.
 */
function sendAhead(entry: OutboxEntry, account: string): Promise<ActionReply> {
  const reply = Dexie.ignoreTransaction(() => send(entry, account));
  // Answered by the loop once the acknowledgement has committed; unheard if it never does.
  reply.catch(() => undefined);
  return reply;
}

/** What a push run has done so far. */
interface RunProgress {
  /** When the last entry was acknowledged; the run's end writes it on the row. */
  acknowledgedAt?: string;
}

/**
 * Takes an acknowledged entry off the queue and the reply into the confirmed copy, and answers
 * the next entry, frozen in the same transaction. The local copy is rebuilt once when the run
 * ends (`rebaseAfterRun`), not after every entry: the rebuild replays the whole queue, so
 * rebuilding per entry made draining a long queue quadratic. Until then the local copy still
 * holds every entry's effect, which is what it shows anyway. Taking the next entry in the same
 * transaction halves the commits of a drain, and every commit re-runs the page's live queries.
 * For the same reason the row's own record is left alone: only the confirmed copy is written
 * (the page reads rows without it), and the time of the last acknowledgement goes on the row
 * with the rebuild.
 */
function acknowledge(
  scope: SyncScope,
  entry: OutboxEntry,
  reply: ActionReply,
  run: RunProgress,
): Promise<Taken | undefined> {
  return onCurrentRow(scope, async (row) => {
    const stored = await offlineDb.outbox.get(entry.id);
    const recovery = focusRecovery();
    if (stored?.recoveredEffect && recovery && !recovery.serverShowsEffect(row.base, stored.action, reply)) {
      await offlineDb.outbox.put({
        ...stored,
        state: 'blocked',
        error: RECOVERY_NOT_ACKNOWLEDGED_MESSAGE,
        errorCode: RECOVERY_NOT_ACKNOWLEDGED,
      });
      const next = await freezeIn(scope, row);
      return next && { entry: next };
    }
    await offlineDb.outbox.delete(entry.id);
    run.acknowledgedAt = new Date().toISOString();
    let base = row.base;
    if (isChangesResponse(reply)) {
      if (reply.revision > base.revision) base = applyChangeBatches(base, reply);
    } else if (reply.revision >= base.revision) {
      base = reply;
    }
    if (row.uploadError !== undefined) {
      // The failure the row shows is over with this acknowledgement, not at the run's end.
      delete row.uploadError;
      row.lastSuccessfulSyncAt = run.acknowledgedAt;
      row.base = base;
      await offlineDb.workspaces.put(row);
    } else if (base !== row.base) {
      row.base = base;
      await confirmedCopies().put({ id: row.id, document: base });
    }
    const next = await freezeIn(scope, row);
    return next && { entry: next, reply: sendAhead(next, scope.account) };
  });
}

/** The one rebuild of the local copy after a run that took entries off the queue. */
async function rebaseAfterRun(scope: SyncScope, run: RunProgress): Promise<void> {
  await onCurrentRow(scope, async (row) => {
    if (run.acknowledgedAt !== undefined) row.lastSuccessfulSyncAt = run.acknowledgedAt;
    return finishTransferIfDrained(await rebaseWorkspace(row));
  });
}

async function block(scope: SyncScope, entryId: string, message: string, code: string | undefined): Promise<void> {
  await onCurrentRow(scope, async (row) => {
    const stored = await offlineDb.outbox.get(entryId);
    if (!stored) return;
    const blocked: OutboxEntry = { ...stored, state: 'blocked', error: message };
    if (code !== undefined) blocked.errorCode = code;
    else delete blocked.errorCode;
    await offlineDb.outbox.put(blocked);
    // The rebase shows a focus conflict through its effect only.
    if (code === 'FOCUS_CONFLICT') await rebaseWorkspace(row);
  });
}

/** How the loop goes on after a refusal: next entry, stop quietly, or stop with a failed run. */
type Next = { go: 'on'; conflicts: number } | { go: 'stop' } | { go: 'fail'; error: unknown };

async function answerRefusal(scope: SyncScope, entry: OutboxEntry, error: unknown, conflicts: number): Promise<Next> {
  const api = isApiError(error) ? error : undefined;
  const code = api?.code;
  const guard = { workspaceId: accountRowId(scope.account), accountId: scope.account, generation: scope.generation };
  const recovery = focusRecovery();

  if (code === 'ACCOUNT_MISMATCH') {
    await updateEntryIfCurrent(entry.id, { state: 'pending', error: null, errorCode: undefined }, guard);
    return { go: 'fail', error };
  }
  const sharedPassStep = isSharedPassAction(entry.action);
  if (code === 'FOCUS_CONFLICT' && recovery && sharedPassStep) {
    await onCurrentRow(scope, (row) => recovery.markFocusRecovery(row, entry.id));
    await pullWorkspace(scope.account);
    return { go: 'on', conflicts: 0 };
  }
  if (code === 'REVISION_CONFLICT' && conflicts < MAX_CONFLICT_RETRIES) {
    await pullWorkspace(scope.account);
    await onCurrentRow(scope, async (row) => {
      const stored = await offlineDb.outbox.get(entry.id);
      if (stored) {
        const { protocol: _stale, ...rest } = stored;
        void _stale;
        await offlineDb.outbox.put({ ...rest, request: null, state: 'pending' });
      }
      await rebaseWorkspace(row);
    });
    return { go: 'on', conflicts: conflicts + 1 };
  }
  if (api?.status === 401) {
    if (sync.syncAccountId === scope.account) sync.syncAccountId = null;
    return { go: 'stop' };
  }
  if (code === 'MUTATION_CONFLICT' && entry.upgraded) {
    // An entry rewritten by the upgrade that no longer applies: drop it and show the service's copy.
    await onCurrentRow(scope, async (row) => {
      await offlineDb.outbox.delete(entry.id);
      await rebaseWorkspace(row);
    });
    await pullWorkspace(scope.account);
    return { go: 'on', conflicts };
  }
  if (api && api.status < 500 && api.status !== 408 && api.status !== 429 && code !== 'REVISION_CONFLICT') {
    await block(scope, entry.id, api.message, code);
    return { go: 'stop' };
  }
  return { go: 'fail', error };
}

type RunOutcome = { failed: false } | { failed: true; error: unknown; progressed: boolean };

/**
 * One push run inside the account's lock; answers the failure that ended it, if any, and whether
 * the run got at least one entry acknowledged before it.
 */
async function pushRun(scope: SyncScope): Promise<RunOutcome> {
  if (!scopeCurrent(scope)) return { failed: false };
  const session = await getSession();
  if (session?.deletion?.status === 'pending') return { failed: false };
  const row = await offlineDb.workspaces.get(accountRowId(scope.account));
  if (!row || row.locked) return { failed: false };
  const recovery = focusRecovery();
  if (recovery) await onCurrentRow(scope, (current) => recovery.markFocusRecovery(current));

  const run: RunProgress & { progressed: boolean } = { progressed: false };
  try {
    return await pushEntries(scope, run);
  } finally {
    if (run.progressed) await rebaseAfterRun(scope, run);
  }
}

/** Sends the queue in order until it is empty, a refusal stops the run or a failure ends it. */
async function pushEntries(scope: SyncScope, run: RunProgress & { progressed: boolean }): Promise<RunOutcome> {
  let conflicts = 0;
  // An acknowledgement hands over the entry after it, already sent; anything else takes it anew.
  let following: Taken | undefined;
  while (scopeCurrent(scope)) {
    const taken: Taken | undefined = following ?? (await freezeNext(scope).then((entry) => entry && { entry }));
    following = undefined;
    if (!taken) break;
    const { entry } = taken;
    let next: Next;
    try {
      const reply = await (taken.reply ?? send(entry, scope.account));
      following = await acknowledge(scope, entry, reply, run);
      run.progressed = true;
      if (!following) break;
      next = { go: 'on', conflicts: 0 };
    } catch (error) {
      try {
        next = await answerRefusal(scope, entry, error, conflicts);
      } catch (pullError) {
        // A pull made to resolve a conflict failed: the run fails with that failure.
        next = { go: 'fail', error: pullError };
      }
    }
    if (next.go === 'fail') return { failed: true, error: next.error, progressed: run.progressed };
    if (next.go === 'stop') break;
    conflicts = next.conflicts;
  }
  return { failed: false };
}

async function runFailed(scope: SyncScope, error: unknown, progressed = false): Promise<void> {
  try {
    await recordRowError(scope, 'uploadError', error, COULD_NOT_UPLOAD);
  } catch {
    // The wait below still applies; the row shows the failure on the next one.
  }
  // A failure of an account, or a session, that is no longer synced says nothing about the one
  // that is.
  if (!scopeCurrent(scope)) return;
  if (isApiError(error) && (error.status === 401 || error.code === 'ACCOUNT_MISMATCH')) sync.syncAccountId = null;
  // Under steady loss most runs still get something through: only runs that get nothing
  // through lengthen the wait, or the queue drains a few entries a minute.
  sync.pushFailures = progressed ? 1 : sync.pushFailures + 1;
  const now = Date.now();
  sync.backoffUntil = now + backoffDelay(sync.pushFailures, Math.random());
  if (isApiError(error) && error.retryAfterMs !== undefined) {
    // The service's wait is kept apart and only ever extended.
    sync.retryAfterUntil = Math.max(sync.retryAfterUntil, now + error.retryAfterMs);
  }
}

function armPushTimer(until: number): void {
  clearPushTimer();
  sync.pushTimer = setTimeout(
    () => {
      sync.pushTimer = undefined;
      if (sync.syncAccountId === null) return;
      // A wait extended meanwhile (or a timer that fired early) re-arms for the new time.
      if (Date.now() < pushWaitUntil()) armPushTimer(pushWaitUntil());
      else void pushOutbox();
    },
    Math.max(0, until - Date.now()),
  );
}

/**
 * Starts a push run unless one is running, nothing is synced or a wait is in force. Never
 * fails: failures are recorded on the row and answered with a wait.
 */
export async function pushOutbox(): Promise<void> {
  sync.pushAgain = true;
  const account = sync.syncAccountId;
  if (sync.pushRunning || account === null || Date.now() < pushWaitUntil()) return;
  sync.pushRunning = true;
  sync.pushAgain = false;
  const scope = captureScope(account);
  try {
    const outcome = await withLock(syncLockName(account), () => pushRun(scope));
    if (outcome.failed) await runFailed(scope, outcome.error, outcome.progressed);
    else if (sync.syncAccountId === account || sync.syncAccountId === null) {
      sync.pushFailures = 0;
      sync.backoffUntil = 0;
      sync.lastSyncAt = Date.now();
    }
  } catch (error) {
    // The lock or the database itself failed: a failed run like any other.
    await runFailed(scope, error).catch(() => undefined);
  } finally {
    sync.pushRunning = false;
  }
  const until = pushWaitUntil();
  if (sync.syncAccountId !== null && until > Date.now()) armPushTimer(until);
  else if (sync.pushAgain && sync.syncAccountId !== null) queueMicrotask(() => void pushOutbox());
}

/** Starts an upload after a local change, without waiting for it. */
export function requestPush(): Promise<void> {
  return pushOutbox();
}
