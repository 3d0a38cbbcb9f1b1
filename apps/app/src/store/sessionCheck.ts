// The session check: asks the service who is signed in and turns the answer into local state
// (which row is shown, whether syncing runs, which account's data is locked or removed).
//
//   checkSession(): Promise<void>
//     Runs one check under the web lock "quorv-session", so checks never overlap in any page of
//     the origin. Called by the continuity loop, the shell's "Retry connection" and after a
//     desktop sign-in. Resolves when the check is done, was overtaken by a sign-out, deletion or
//     purge (those win), or failed: a failure is recorded on the session record instead
//     (`needsSignin` for a 401, `sessionError` with "Retry connection" when it matters to the
//     user), so callers never show it a second time and a retry can always finish the sign-in.
//     It rejects only when the device database itself fails.
import { apiFetch, isApiError, syncTimeoutSignal } from '@/api';
import type { WorkspaceDocument } from '@/domain';
import { combineGuestWorkspace } from './combine';
import { offlineDb } from './db';
import { checkDeletion } from './deletion';
import { SESSION_LOCK, withLock } from './locks';
import { rebaseWorkspace } from './rebase';
import { refreshWorkspace } from './pull';
import { purgeAccount, purgeDeletedAccounts } from './purge';
import { pushOutbox } from './push';
import { outboxOf } from './rows';
import { sessionGeneration } from './session';
import { finishLogout, lockAccountRow } from './signOut';
import { validateWorkspaceDocument } from './syncDocuments';
import { desktopSignInWaiting, sync } from './syncState';
import {
  accountRowId,
  GUEST_ROW_ID,
  SESSION_ID,
  type SessionRecord,
  type SessionUser,
  type WorkspaceRow,
} from './types';

export type SessionStage = 'session' | 'workspace' | 'local';

export const SESSION_STAGE_MESSAGES: Record<SessionStage, string> = {
  session: 'Your sign-in session could not be checked. Check your connection and retry.',
  workspace: 'You are signed in, but your workspace could not be downloaded. Retry to finish connecting.',
  local: 'Your workspace could not be opened on this device. Retry to finish connecting.',
};

export const UNREADABLE_SESSION = 'The service answered the session check without an account.';

export function checkSession(): Promise<void> {
  return withLock(SESSION_LOCK, runSessionCheck);
}

/** Thrown out of the check's steps when a sign-out, deletion or purge overtook it. */
class Overtaken {}

export async function runSessionCheck(): Promise<void> {
  const generation = sessionGeneration();
  const record = await offlineDb.settings.get(SESSION_ID);
  if (!record) return;
  if (record.deletion?.status === 'pending') {
    await checkDeletion().catch(() => undefined);
    return;
  }
  if (record.logoutPending) {
    await finishLogout().catch(() => undefined);
    return;
  }
  if (record.signedOut && !record.loginRequested) return;

  const current = () => sessionGeneration() === generation;
  const stayCurrent = () => {
    if (!current()) throw new Overtaken();
  };
  let stage: SessionStage = 'session';
  try {
    const user = await apiFetch<SessionUser>('/auth/session', { signal: syncTimeoutSignal() });
    stayCurrent();
    if (typeof user?.id !== 'string' || user.id === '') throw new Error(UNREADABLE_SESSION);
    const digests = Array.isArray(user.deletedAccountHashes)
      ? user.deletedAccountHashes.filter((digest): digest is string => typeof digest === 'string')
      : [];
    await purgeDeletedAccounts(digests);
    await leaveOtherAccount(user.id, current);
    stayCurrent();

    if (sync.syncAccountId !== user.id) {
      sync.retryAfterUntil = 0;
      sync.backoffUntil = 0;
      sync.pushFailures = 0;
    }
    sync.syncAccountId = user.id;

    stage = 'workspace';
    const existing = await offlineDb.workspaces.get(accountRowId(user.id));
    const remote = existing
      ? existing.base
      : validateWorkspaceDocument(await apiFetch('/api/workspace', { signal: syncTimeoutSignal() }), user.id);
    stayCurrent();

    stage = 'local';
    if (!(await openAccountRow(user, remote, current))) return;
    void pushOutbox();
    await refreshWorkspace();
    try {
      await combineGuestWorkspace({ account: user.id, generation, remote });
    } catch {
      // The user can still combine by hand from the shell's prompt.
    }
    void pushOutbox();
  } catch (error) {
    if (error instanceof Overtaken || !current()) return;
    await recordFailure(error, stage, record);
  } finally {
    await offlineDb.transaction('rw', offlineDb.settings, async () => {
      const latest = await offlineDb.settings.get(SESSION_ID);
      if (latest?.resolvingCombine === undefined) return;
      const { resolvingCombine: _done, ...rest } = latest;
      void _done;
      await offlineDb.settings.put(rest);
    });
  }
}

/** Another user is signed in now: lock the shown account's row and show the guest row meanwhile. */
async function leaveOtherAccount(userId: string, current: () => boolean): Promise<void> {
  await offlineDb.transaction('rw', offlineDb.settings, offlineDb.workspaces, async () => {
    if (!current()) return;
    const record = await offlineDb.settings.get(SESSION_ID);
    if (!record) return;
    const next: SessionRecord = { ...record, needsSignin: false };
    if (record.user && record.user.id !== userId && !record.signedOut) {
      await lockAccountRow(record.user.id);
      next.active = GUEST_ROW_ID;
      next.user = null;
    }
    await offlineDb.settings.put(next);
  });
}

/**
 * Opens (or creates) the account's row and shows it. Answers false when the check must stop: it
 * was overtaken, a deletion is pending, the user signed out, or the row was locked by a sign-out
 * and no sign-in asks to reopen it.
 */
async function openAccountRow(user: SessionUser, remote: WorkspaceDocument, current: () => boolean): Promise<boolean> {
  const outcome = await offlineDb.transaction(
    'rw',
    offlineDb.settings,
    offlineDb.workspaces,
    offlineDb.outbox,
    async (): Promise<'open' | 'stop' | 'locked'> => {
      const record = await offlineDb.settings.get(SESSION_ID);
      if (!record || !current() || record.deletion?.status === 'pending') return 'stop';
      if (record.signedOut && !record.loginRequested) return 'stop';
      const id = accountRowId(user.id);
      const stored = await offlineDb.workspaces.get(id);
      if (stored?.locked && !record.loginRequested) return 'locked';
      let row: WorkspaceRow;
      if (stored) {
        row = stored;
        if (remote.revision >= row.base.revision) row.base = structuredClone(remote);
      } else {
        row = { id, accountId: user.id, base: structuredClone(remote), local: structuredClone(remote), locked: false };
      }
      for (const entry of await outboxOf(id)) {
        if (entry.state !== 'blocked' || entry.errorCode !== 'ACCOUNT_MISMATCH') continue;
        const { errorCode: _mismatch, ...rest } = entry;
        void _mismatch;
        await offlineDb.outbox.put({ ...rest, state: 'pending', error: null });
      }
      row.locked = false;
      await rebaseWorkspace(row);
      const next: SessionRecord = {
        ...record,
        active: id,
        user,
        signedOut: false,
        loginRequested: false,
        needsSignin: false,
        resolvingCombine: true,
      };
      delete next.sessionError;
      await offlineDb.settings.put(next);
      return 'open';
    },
  );
  if (outcome === 'locked' && current()) sync.syncAccountId = null;
  return outcome === 'open';
}

/** Keeps what the user must know about a failed check, as the record read at its start shows it. */
async function recordFailure(error: unknown, stage: SessionStage, before: SessionRecord): Promise<void> {
  const api = isApiError(error) ? error : undefined;
  const knownUser = before.user;
  if (api?.code === 'ACCOUNT_DELETED') {
    // Only the account the refusal names (or, naming none, the one signed in): another user's
    // deletion must not remove this user's unsynced work.
    if (knownUser && (api.accountId === undefined || api.accountId === knownUser.id)) await purgeAccount(knownUser.id);
    return;
  }
  if (api?.status === 401) {
    sync.syncAccountId = null;
    await updateRecord((record) => {
      record.needsSignin = knownUser !== null;
      // A desktop sign-in still in the browser has no session yet: its request must outlive this.
      if (!desktopSignInWaiting()) record.loginRequested = false;
      delete record.sessionError;
    });
    return;
  }
  if (!before.loginRequested && !knownUser) return;
  await updateRecord((record) => {
    record.sessionError = { message: SESSION_STAGE_MESSAGES[stage] };
    if (api?.requestId !== undefined) record.sessionError.requestId = api.requestId;
  });
}

async function updateRecord(change: (record: SessionRecord) => void): Promise<void> {
  await offlineDb.transaction('rw', offlineDb.settings, async () => {
    const record = await offlineDb.settings.get(SESSION_ID);
    if (!record) return;
    const before = JSON.stringify(record);
    change(record);
    // A guest's every poll ends in 401: do not wake every live query for a record that is unchanged.
    if (JSON.stringify(record) !== before) await offlineDb.settings.put(record);
  });
}
