// Removing an account's data from this device: the account's own purge (deleted here or reported
// deleted by the service) and the removal of other accounts the service lists as deleted.
import { offlineDb } from './db';
import { finishLogout, stopSyncing } from './signOut';
import { accountRowId, GUEST_ROW_ID, SESSION_ID, type SessionRecord, type WorkspaceRow } from './types';

const DIGEST_PREFIX = 'quorvanel/account/v1/';

/**
 * The account digest: lower-case hexadecimal SHA-256 of the prefixed id. The service lists deleted
 * accounts this way, so a device recognises their rows without the service naming the accounts.
 */
export async function accountDigest(accountId: string): Promise<string> {
  const bytes = new TextEncoder().encode(DIGEST_PREFIX + accountId);
  const digest = await crypto.subtle.digest('SHA-256', bytes);
  return Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, '0')).join('');
}

/** Deletes rows and every outbox entry they own; inside the caller's transaction. */
async function deleteRows(rows: readonly WorkspaceRow[]): Promise<void> {
  for (const row of rows) {
    await offlineDb.outbox.where('workspaceId').equals(row.id).delete();
    await offlineDb.workspaces.delete(row.id);
  }
}

/**
 * Removes everything of `account` from the device: its rows, the import copies still being
 * uploaded into it, their queues. When it is the signed-in account, the device also signs out
 * (syncing stops first, so no step under way writes the data back).
 */
export async function purgeAccount(account: string, status?: string): Promise<void> {
  const before = await offlineDb.settings.get(SESSION_ID);
  const signedInHere = before?.user?.id === account;
  if (signedInHere) stopSyncing();
  let wasUser = false;
  await offlineDb.transaction('rw', offlineDb.settings, offlineDb.workspaces, offlineDb.outbox, async () => {
    const transferTarget = accountRowId(account);
    const doomed = (await offlineDb.workspaces.toArray()).filter(
      (row) => row.accountId === account || row.transferFrom === transferTarget,
    );
    await deleteRows(doomed);
    const record = await offlineDb.settings.get(SESSION_ID);
    if (!record) return;
    const next: SessionRecord = { ...record, declined: record.declined.filter((id) => id !== account) };
    if (status !== undefined && next.deletion?.accountId === account) next.deletion = { ...next.deletion, status };
    wasUser = record.user?.id === account;
    if (wasUser) {
      Object.assign(next, {
        active: GUEST_ROW_ID,
        user: null,
        signedOut: true,
        logoutPending: true,
        loginRequested: false,
        needsSignin: false,
      });
    }
    // The window must never be left showing a row that no longer exists.
    if (doomed.some((row) => row.id === next.active)) next.active = GUEST_ROW_ID;
    await offlineDb.settings.put(next);
  });
  if (wasUser && !signedInHere) stopSyncing();
  if (!wasUser) return;
  try {
    await finishLogout();
  } catch {
    // Stays pending; confirmed by the next session check or sign-in.
  }
}

/**
 * Removes the rows of accounts the service reports deleted (by digest), with the import copies
 * still being uploaded into them. The session record is left alone: the signed-in account is
 * never among them (its own session would be refused as deleted instead).
 */
export async function purgeDeletedAccounts(digests: readonly string[]): Promise<void> {
  if (digests.length === 0) return;
  const wanted = new Set(digests.map((digest) => digest.toLowerCase()));
  // Digests are computed outside the transactions: a transaction may not wait on anything else.
  const accountRows = (await offlineDb.workspaces.toArray()).filter((row) => row.accountId);
  for (const candidate of accountRows) {
    if (!wanted.has(await accountDigest(candidate.accountId!))) continue;
    await offlineDb.transaction('rw', offlineDb.workspaces, offlineDb.outbox, async () => {
      const row = await offlineDb.workspaces.get(candidate.id);
      if (!row || row.accountId !== candidate.accountId) return;
      const copies = (await offlineDb.workspaces.toArray()).filter((other) => other.transferFrom === row.id);
      await deleteRows([row, ...copies]);
    });
  }
}
