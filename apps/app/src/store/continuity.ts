// The continuity loop keeps the main window current without the user doing anything: it lands
// due items, uploads queued changes, pulls other devices' changes and checks the session. Every
// step records its own failures (row errors, session errors), so the loop itself never fails.
// In a browser the timers act only while the page is visible; in the desktop shell they also act
// while the window is hidden, so work keeps flowing and due items land on time.
import { liveQuery } from 'dexie';
import { offlineDb } from './db';
import { refreshWorkspace } from './pull';
import { purgeAccount } from './purge';
import { pushOutbox } from './push';
import { releaseDueItems } from './release';
import { readShown } from './rows';
import { checkSession } from './sessionCheck';
import { clearPushTimer, desktopSignInWaiting, sync } from './syncState';
import { accountRowId, SESSION_ID } from './types';
// Shared-pass steps refused after another device moved the pass are recovered by the push.
import './recovery';

export const CONTINUITY_REFRESHED_EVENT = 'quorv-continuity-refreshed';
export const SESSION_EXPIRED_EVENT = 'session-expired';
export const ACCOUNT_DELETED_EVENT = 'account-deleted';

/** Pull period. */
export const REFRESH_PERIOD_MS = 15_000;
/** Release-and-push period; also the pace of the session poll while nothing is synced. */
export const TICK_PERIOD_MS = 5_000;
/** At most one session poll per this long while nothing is synced. */
export const SESSION_POLL_MS = 15_000;

/** The session steps the loop drives. */
export interface SessionSteps {
  checkSession(): Promise<unknown>;
  purgeAccount(accountId: string): Promise<unknown>;
}

/** Where the loop listens and what it asks of the page. */
export interface ContinuityHost {
  /** Receives "online", "focus", "session-expired" and "account-deleted"; gets the refreshed event. */
  window: EventTarget;
  /** Receives "visibilitychange". */
  document: EventTarget;
  hidden(): boolean;
  /** The page runs in the desktop shell (its bridge object exists). */
  desktop(): boolean;
}

export interface ContinuityOptions {
  session?: SessionSteps;
  host?: ContinuityHost;
}

/** The page's own window and document. */
export function pageHost(): ContinuityHost {
  const page = globalThis as unknown as { window: EventTarget; document: Document & EventTarget };
  return {
    window: page.window,
    document: page.document,
    hidden: () => page.document.visibilityState === 'hidden',
    desktop: () => {
      const bridge = (globalThis as { quorvDesktop?: unknown }).quorvDesktop;
      return bridge !== undefined && bridge !== null;
    },
  };
}

const ignore = (): undefined => undefined;

/** Starts the loop; answers the operation that stops it. */
export function startContinuityLoop(options: ContinuityOptions = {}): () => void {
  const session: SessionSteps = options.session ?? { checkSession, purgeAccount };
  const host = options.host ?? pageHost();
  let stopped = false;

  const acting = () => !host.hidden() || host.desktop();

  /** A session check the loop starts; the routing hears of it when it settles, either way. */
  const checkAndTell = async (): Promise<void> => {
    // The sign-in checks the session itself when the browser step is over.
    if (desktopSignInWaiting()) return;
    await session.checkSession().catch(ignore);
    host.window.dispatchEvent(new Event(CONTINUITY_REFRESHED_EVENT));
  };

  const catchUp = async (): Promise<void> => {
    // Back from sleep or offline: look again, whatever the last run left.
    await releaseDueItems({ fresh: true }).catch(ignore);
    if (stopped) return;
    // Coming back clears the wait after failed runs, never a wait the service asked for.
    sync.backoffUntil = 0;
    void pushOutbox();
    await refreshWorkspace().catch(ignore);
    if (stopped) return;
    await checkAndTell();
  };

  const tick = async (): Promise<void> => {
    if (!acting()) return;
    const at = Date.now();
    await releaseDueItems().catch(ignore);
    if (stopped) return;
    const account = sync.syncAccountId;
    if (account !== null) {
      const queued = await offlineDb.outbox
        .where('workspaceId')
        .equals(accountRowId(account))
        .count()
        .catch(() => 0);
      if (queued > 0 && !stopped) void pushOutbox();
    } else if (at - sync.lastSyncAt >= SESSION_POLL_MS) {
      // Nothing synced: a session that began elsewhere (or was renewed) is picked up at this pace.
      sync.lastSyncAt = at;
      await checkAndTell();
    }
  };

  const refreshTick = (): void => {
    if (sync.syncAccountId !== null && acting()) void refreshWorkspace().catch(ignore);
  };

  const onVisibility = (): void => {
    if (!host.hidden()) void catchUp();
  };
  const onReturn = (): void => void catchUp();
  const onExpired = (): void => {
    sync.syncAccountId = null;
    void offlineDb.settings.update(SESSION_ID, { needsSignin: true }).catch(ignore);
  };
  const onDeleted = (event: Event): void => {
    const account = (event as CustomEvent<unknown>).detail;
    if (typeof account === 'string' && account !== '') void session.purgeAccount(account).catch(ignore);
  };

  host.document.addEventListener('visibilitychange', onVisibility);
  host.window.addEventListener('online', onReturn);
  host.window.addEventListener('focus', onReturn);
  host.window.addEventListener(SESSION_EXPIRED_EVENT, onExpired);
  host.window.addEventListener(ACCOUNT_DELETED_EVENT, onDeleted);

  // Whatever lands in the synced account's queue is uploaded, however it got there.
  // One transaction for both reads: it runs again after every commit of the queue, a drain's too.
  const queued = liveQuery(() =>
    readShown(async () => {
      const record = await offlineDb.settings.get(SESSION_ID);
      if (!record?.user || record.signedOut) return 0;
      return offlineDb.outbox.where('workspaceId').equals(accountRowId(record.user.id)).count();
    }),
  ).subscribe({
    next: (count) => {
      if (count > 0 && !stopped) void pushOutbox();
    },
    error: ignore,
  });

  const refreshTimer = setInterval(refreshTick, REFRESH_PERIOD_MS);
  const tickTimer = setInterval(() => void tick(), TICK_PERIOD_MS);

  void (async () => {
    await releaseDueItems().catch(ignore);
    if (stopped) return;
    // Counts as the first session poll, so a device with nothing synced asks every 15 s from here.
    if (sync.syncAccountId === null) sync.lastSyncAt = Date.now();
    await checkAndTell();
  })();

  return () => {
    if (stopped) return;
    stopped = true;
    clearInterval(refreshTimer);
    clearInterval(tickTimer);
    queued.unsubscribe();
    clearPushTimer();
    host.document.removeEventListener('visibilitychange', onVisibility);
    host.window.removeEventListener('online', onReturn);
    host.window.removeEventListener('focus', onReturn);
    host.window.removeEventListener(SESSION_EXPIRED_EVENT, onExpired);
    host.window.removeEventListener(ACCOUNT_DELETED_EVENT, onDeleted);
  };
}
