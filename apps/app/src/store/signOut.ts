// Sign-out on this device, and its confirmation with the service.
//
// The account row and its queue stay on the device, locked, so signing in again as the same user
// reopens them. The service is told separately (`finishLogout`); until it confirms, the record
// keeps `logoutPending` and no new sign-in may start, so a sign-in never lands in a session the
// user believes ended.
import { apiFetch, isApiError, syncTimeoutSignal } from '@/api';
import { offlineDb } from './db';
import { AUTH_LOCK, withLock } from './locks';
import { nextSessionGeneration } from './session';
import { clearPushTimer, sync } from './syncState';
import { accountRowId, GUEST_ROW_ID, SESSION_ID, type SessionRecord } from './types';

export const FINISH_SIGN_OUT_FIRST = 'Connect to finish signing out before signing in again.';

/**
 * Makes every sync step under way give up before its next write, and stops new ones: sign-out,
 * deletion and the purge of the signed-in account all start here.
 */
export function stopSyncing(): void {
  nextSessionGeneration();
  sync.syncAccountId = null;
  clearPushTimer();
}

/** Locks the account row of `userId`, when there is one; inside the caller's transaction. */
export async function lockAccountRow(userId: string): Promise<void> {
  await offlineDb.workspaces.update(accountRowId(userId), { locked: true });
}

/** The account menu's "Sign out". The local part always happens; the service is told when it can be. */
export async function signOut(): Promise<void> {
  stopSyncing();
  await offlineDb.transaction('rw', offlineDb.settings, offlineDb.workspaces, async () => {
    const record = await offlineDb.settings.get(SESSION_ID);
    if (!record) return;
    if (record.user) await lockAccountRow(record.user.id);
    const next: SessionRecord = {
      ...record,
      active: GUEST_ROW_ID,
      user: null,
      signedOut: true,
      logoutPending: true,
      loginRequested: false,
    };
    delete next.sessionError;
    await offlineDb.settings.put(next);
  });
  try {
    await finishLogout();
  } catch {
    // Stays pending; the next session check or sign-in asks again.
  }
}

async function askService<T>(path: string, method: 'GET' | 'POST'): Promise<T> {
  return apiFetch<T>(path, { method, signal: syncTimeoutSignal() });
}

/** Confirms a pending sign-out with the service; fails while the service still holds the session. */
export function finishLogout(): Promise<void> {
  return withLock(AUTH_LOCK, async () => {
    const record = await offlineDb.settings.get(SESSION_ID);
    if (!record?.logoutPending) return;
    try {
      await logout();
    } catch (logoutError) {
      if (!isApiError(logoutError) || logoutError.status !== 401) throw logoutError;
      // 401: no session was sent; make sure the service holds none for this client either.
      try {
        await askService('/auth/session', 'GET');
      } catch (sessionError) {
        if (!isApiError(sessionError) || sessionError.status !== 401) throw sessionError;
        await confirmLoggedOut();
        return;
      }
      throw logoutError;
    }
    await confirmLoggedOut();
  });
}

/**
 * POST /auth/logout. A page whose anti-forgery cookie is gone (it ends with the browser, the
 * session does not) is refused with 403, and the refusal carries a fresh token: asked once more,
 * the sign-out goes through instead of staying pending for ever.
 */
async function logout(): Promise<void> {
  try {
    await askService('/auth/logout', 'POST');
  } catch (error) {
    if (!isApiError(error) || error.status !== 403) throw error;
    await askService('/auth/logout', 'POST');
  }
}

async function confirmLoggedOut(): Promise<void> {
  await offlineDb.transaction('rw', offlineDb.settings, async () => {
    await offlineDb.settings.update(SESSION_ID, { logoutPending: false });
  });
}

/** Runs before any sign-in starts: a sign-out the service has not confirmed must be finished first. */
export async function prepareSignIn(): Promise<void> {
  try {
    await finishLogout();
  } catch {
    throw new Error(FINISH_SIGN_OUT_FIRST);
  }
  await offlineDb.transaction('rw', offlineDb.settings, async () => {
    await offlineDb.settings.update(SESSION_ID, { loginRequested: true });
  });
}
