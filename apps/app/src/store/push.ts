// Push: send the synced account's outbox one entry at a time, oldest first, and fold each
// acknowledgement into the confirmed copy. Entry writes go through guarded transactions, so a
// sign-out, purge or account switch that lands while a request is out always wins.
import Dexie from 'dexie';
import { apiFetch, isApiError, syncTimeoutSignal } from '@/api';
import { isSharedPassAction } from '@/domain';
import {
  AcknowledgementLane,
  foldReply,
  type LaneEnd,
  onCurrentRow,
  recordAcknowledged,
  sendingForm,
  type ActionReply,
  type RunProgress,
} from './acknowledgements';
import { offlineDb } from './db';
import { withLock, syncLockName } from './locks';
import { rebaseWorkspace, updateEntryIfCurrent } from './rebase';
import { pullWorkspace, recordRowError } from './pull';
import { getSession } from './rows';
import { isChangesResponse, validateWorkspaceDocument } from './syncDocuments';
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

/** Queued entries a run reads after the one it takes, so the ones after go out without a read. */
export const READ_AHEAD = 64;
/** Acknowledgements a drain lets wait for their write before it sends on: what a crash resends. */
const MAX_UNWRITTEN = 32;

/**
 * Takes the next entry and freezes its request on first send, inside the caller's transaction
 * on the row; nothing when the run must stop. Reads the queue after it too.
 */
async function freezeIn(scope: SyncScope, row: WorkspaceRow, run: RunProgress): Promise<OutboxEntry | undefined> {
  run.ahead = [];
  const found = await nextEntryToSend(row);
  if (!found || found.state === 'blocked') return undefined;
  const entry = sendingForm(found, row.base, scope.account);
  await offlineDb.outbox.put(entry);
  run.base = row.base;
  run.ahead = await queuedAfter(row.id, entry.order, READ_AHEAD);
  return entry;
}

/** At most `limit` of the row's queued entries after `order`, oldest first. */
function queuedAfter(rowId: string, order: number, limit: number): Promise<OutboxEntry[]> {
  return offlineDb.outbox
    .where('[workspaceId+order]')
    .between([rowId, order], [rowId, Dexie.maxKey], false, true)
    .limit(limit)
    .toArray();
}

/**
 * Reads on in the queue inside an acknowledgement's transaction, once half of what the run read
 * is sent: the drain then never stops to read the queue in a transaction of its own, which waits
 * for every acknowledgement before it.
 */
async function readOn(row: WorkspaceRow, run: RunProgress): Promise<void> {
  const ahead = run.ahead;
  const last = ahead[ahead.length - 1];
  if (!last || ahead.length > READ_AHEAD / 2) return;
  const more = await queuedAfter(row.id, last.order, READ_AHEAD - ahead.length);
  // A run that took its next entry anew meanwhile read the queue after it itself.
  if (run.ahead === ahead) ahead.push(...more);
}

/**
 * Takes the next entry in a transaction of its own. The run's first take restarts the recovery of
 * a focus conflict stored by an earlier run first, in the same transaction.
 */
function freezeNext(scope: SyncScope, run: RunProgress, first = false): Promise<OutboxEntry | undefined> {
  return onCurrentRow(scope, async (row) => {
    const recovery = first ? focusRecovery() : null;
    const current = (recovery && (await recovery.markFocusRecovery(row))) || row;
    return freezeIn(scope, current, run);
  });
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
 * Sends an entry before the write that records it as sent has committed. Safe against a crash
 * or an abort before that commit: the entries whose acknowledgements it held stay queued and go
 * again first, and every one is recognised by its mutation id, so the service applies each once
 * and in order. Outside any transaction's context: nothing the request does may run inside one.
 */
function sendAhead(entry: OutboxEntry, account: string): Promise<ActionReply> {
  const reply = Dexie.ignoreTransaction(() => send(entry, account));
  // Answered by the loop once the acknowledgement has committed; unheard if it never does.
  reply.catch(() => undefined);
  return reply;
}

/**
 * Sends the entry after an accepted one at once, from the queue as the run last read it, and
 * leaves the acknowledgement to the lane. Only for a plain next entry after a plain accepted
 * one: what focus recovery or a block decides is read and written in a transaction, as is the
 * entry after the last one read. Nothing when the next entry must wait for that transaction.
 */
function sendNextNow(
  scope: SyncScope,
  accepted: OutboxEntry,
  reply: ActionReply,
  run: RunProgress,
  lane: AcknowledgementLane,
): Taken | undefined {
  const next = run.ahead[0];
  if (!next || !run.base || !scopeCurrent(scope) || lane.halted || lane.unwritten >= MAX_UNWRITTEN) return undefined;
  if (accepted.recoveredEffect || next.focusRecovery || next.state === 'blocked') return undefined;
  let base;
  try {
    base = foldReply(run.base, reply);
  } catch {
    // The acknowledgement's own transaction fails with it.
    return undefined;
  }
  run.ahead.shift();
  run.base = base;
  const sending = sendingForm(next, base, scope.account);
  lane.add({ entry: accepted, reply, next: sending });
  return { entry: sending, reply: sendAhead(sending, scope.account) };
}

/**
 * Takes an acknowledged entry off the queue and the reply into the confirmed copy, and answers
 * the next entry, frozen in the same transaction: for a recovered entry whose next one the run
 * could not send at once, once the lane has written everything before it. The local
 * copy is rebuilt once when the run ends (`rebaseAfterRun`), not after every entry: the rebuild
 * replays the whole queue, so rebuilding per entry made draining a long queue quadratic. Until
 * then the local copy still holds every entry's effect, which is what it shows anyway.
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
      const next = await freezeIn(scope, row, run);
      return next && { entry: next };
    }
    await offlineDb.outbox.delete(entry.id);
    await recordAcknowledged(row, foldReply(row.base, reply), run);
    const next = await freezeIn(scope, row, run);
    return next && { entry: next, reply: sendAhead(next, scope.account) };
  });
}

/**
 * Takes an accepted entry off the queue when the next one could not go at once (see
 * `sendNextNow`), and takes that one anew in the same transaction. A plain entry goes with the
 * acknowledgements written behind the uploads, in the transaction that writes the last of them:
 * each stop of a drain, its end included, then waits for one transaction fewer. What focus
 * recovery decides waits for them all and is read in a transaction of its own.
 */
async function acknowledgeAndTakeNext(
  scope: SyncScope,
  entry: OutboxEntry,
  reply: ActionReply,
  run: RunProgress,
  lane: AcknowledgementLane,
): Promise<{ end: LaneEnd; following?: Taken }> {
  if (!entry.recoveredEffect) {
    let following: Taken | undefined;
    const end = await lane.finishWith({ entry, reply }, async (row) => {
      const next = await freezeIn(scope, row, run);
      following = next && { entry: next, reply: sendAhead(next, scope.account) };
    });
    return following ? { end, following } : { end };
  }
  const end = await lane.finish();
  if (end.ended !== 'written') return { end };
  run.progressed = true;
  const following = await acknowledge(scope, entry, reply, run);
  return following ? { end, following } : { end };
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
  // A missing or locked row ends the run at its first take, which reads the row.
  const run: RunProgress = { progressed: false, ahead: [] };
  try {
    return await pushEntries(scope, run);
  } finally {
    if (run.progressed) await rebaseAfterRun(scope, run);
  }
}

/** Sends the queue in order until it is empty, a refusal stops the run or a failure ends it. */
async function pushEntries(scope: SyncScope, run: RunProgress): Promise<RunOutcome> {
  let conflicts = 0;
  const lane = new AcknowledgementLane(scope, run, (row) => readOn(row, run));
  // An accepted entry hands over the entry after it, already sent; anything else takes it anew.
  let following: Taken | undefined;
  let first = true;
  while (scopeCurrent(scope)) {
    const taken: Taken | undefined =
      following ?? (await freezeNext(scope, run, first).then((entry) => entry && { entry }));
    first = false;
    following = undefined;
    if (!taken) break;
    let { entry } = taken;
    let next: Next;
    try {
      const reply = await (taken.reply ?? send(entry, scope.account));
      following = sendNextNow(scope, entry, reply, run, lane);
      if (!following) {
        // What focus recovery or a block decides, and the queue past what was read, wait for
        // every earlier acknowledgement to be written and are read with the last one.
        const { end, following: taken } = await acknowledgeAndTakeNext(scope, entry, reply, run, lane);
        if (end.ended === 'failed') throw end.failure.error;
        if (end.ended === 'overtaken') break;
        following = taken;
        if (!following) break;
      }
      next = { go: 'on', conflicts: 0 };
    } catch (caught) {
      // The acknowledgements written behind the uploads land first, as if each had committed
      // before the next request left: a refusal is answered on the queue as it would be then.
      const end = await lane.finish();
      if (end.ended === 'overtaken') break;
      let error = caught;
      if (end.ended === 'failed') ({ entry, error } = end.failure);
      run.ahead = [];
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
  const end = await lane.finish();
  if (end.ended === 'failed') return { failed: true, error: end.failure.error, progressed: run.progressed };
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
