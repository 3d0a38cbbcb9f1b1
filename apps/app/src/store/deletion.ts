// Account deletion as this device sees it. The pending deletion is recorded (with its receipt)
// before the service is asked, so a lost reply, a restart or an expired session never loses it:
// every later check asks again with the same receipt until the service answers.
import { apiFetch, syncTimeoutSignal } from '@/api';
import { offlineDb } from './db';
import { DELETION_LOCK, withLock } from './locks';
import { purgeAccount } from './purge';
import { lockAccountRow, stopSyncing } from './signOut';
import { GUEST_ROW_ID, SESSION_ID, type SessionUser } from './types';

export const TYPE_DELETE_TO_CONFIRM = 'Type DELETE to confirm.';
export const SIGN_IN_TO_DELETE = 'Sign in to delete your account.';
export const ACCOUNT_CHANGED_RELOAD = 'Your account changed. Reload and try again.';
export const ACCOUNT_CHANGED_SHORT = 'Your account changed.';
export const DELETION_NOT_CONFIRMED = 'Account deletion has not been confirmed.';

export const PENDING = 'pending';
const NOT_FOUND = 'not_found';

/** base64url text without padding of 32 random bytes. */
export function newDeletionReceipt(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(32));
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function postJson(path: string, body: unknown): Promise<{ status?: unknown } | undefined> {
  return apiFetch(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
    signal: syncTimeoutSignal(),
  });
}

const statusOf = (reply: { status?: unknown } | undefined): string =>
  typeof reply?.status === 'string' ? reply.status : NOT_FOUND;

/** The delete-account page's "Permanently delete account"; answers the service's status text. */
export async function deleteAccount(confirmation: string): Promise<string | undefined> {
  if (confirmation !== 'DELETE') throw new Error(TYPE_DELETE_TO_CONFIRM);
  const record = await offlineDb.settings.get(SESSION_ID);
  const userId = record?.user?.id;
  if (!userId) throw new Error(SIGN_IN_TO_DELETE);
  if (record.deletion?.status === PENDING) return checkDeletion();

  const session = await apiFetch<SessionUser>('/auth/session', { signal: syncTimeoutSignal() });
  if (session?.id !== userId) throw new Error(ACCOUNT_CHANGED_RELOAD);
  const receipt = newDeletionReceipt();
  stopSyncing();
  await offlineDb.transaction('rw', offlineDb.settings, offlineDb.workspaces, async () => {
    const current = await offlineDb.settings.get(SESSION_ID);
    if (!current || current.user?.id !== userId) throw new Error(ACCOUNT_CHANGED_SHORT);
    await lockAccountRow(userId);
    await offlineDb.settings.put({
      ...current,
      active: GUEST_ROW_ID,
      deletion: { accountId: userId, receipt, status: PENDING },
    });
  });
  return checkDeletion();
}

/**
 * Asks the service how the recorded deletion stands, sends it again when the service never got
 * it, and removes the account's data once it is confirmed. Answers the status, or nothing when no
 * deletion is recorded; "pending" from the service leaves everything as it is.
 */
export function checkDeletion(): Promise<string | undefined> {
  return withLock(DELETION_LOCK, async () => {
    const deletion = (await offlineDb.settings.get(SESSION_ID))?.deletion;
    if (!deletion) return undefined;
    const { accountId, receipt } = deletion;
    let status = statusOf(await postJson('/api/account/deletion-status', { receipt }));
    if (status === NOT_FOUND) {
      status = statusOf(await postJson('/api/account/deletion', { accountId, confirmation: 'DELETE', receipt }));
    }
    if (status === NOT_FOUND) throw new Error(DELETION_NOT_CONFIRMED);
    // Still in progress on the service: nothing is final yet, so the account's data stays here
    // (locked) and the deletion stays pending for the next check.
    if (status === PENDING) return status;
    await purgeAccount(accountId, status);
    return status;
  });
}
