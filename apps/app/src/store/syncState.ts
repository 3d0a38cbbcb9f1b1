// The page's sync state. Plain variables, reset when the page loads: nothing here survives a
// reload, and every step that writes to the database re-checks the account and the session
// generation inside its transaction, so this state only steers what runs, never what is kept.
import { sessionGeneration } from './session';

export interface SyncState {
  /** The account being synced; null stops all pushing and pulling. */
  syncAccountId: string | null;
  /** No push before this time (milliseconds since the epoch), from a Retry-After. */
  retryAfterUntil: number;
  /** No push before this time, after failed runs. */
  backoffUntil: number;
  /** Consecutive failed push runs. */
  pushFailures: number;
  /** End of the last completed push run or pull. */
  lastSyncAt: number;
  pushRunning: boolean;
  pushAgain: boolean;
  pushTimer: ReturnType<typeof setTimeout> | undefined;
  refreshRunning: boolean;
  /**
   * Desktop sign-ins running in the browser. While one runs, the service still answers 401 (the
   * session arrives only at its end), so the loop does not poll and a 401 keeps `loginRequested`.
   */
  desktopSignIns: number;
}

function initialState(): SyncState {
  return {
    syncAccountId: null,
    retryAfterUntil: 0,
    backoffUntil: 0,
    pushFailures: 0,
    lastSyncAt: 0,
    pushRunning: false,
    pushAgain: false,
    pushTimer: undefined,
    refreshRunning: false,
    desktopSignIns: 0,
  };
}

/** The one sync state of the page. The session check, the continuity loop and sign-out write it. */
export const sync: SyncState = initialState();

/** Cancels the armed push retry, if any. */
export function clearPushTimer(): void {
  if (sync.pushTimer !== undefined) clearTimeout(sync.pushTimer);
  sync.pushTimer = undefined;
}

/** Back to the state of a freshly loaded page (tests, and nothing else, need this). */
export function resetSyncState(): void {
  clearPushTimer();
  Object.assign(sync, initialState());
}

/** What an asynchronous sync step started from; it writes only while both still hold. */
export interface SyncScope {
  account: string;
  generation: number;
}

export function captureScope(account: string): SyncScope {
  return { account, generation: sessionGeneration() };
}

export function scopeCurrent(scope: SyncScope): boolean {
  return sync.syncAccountId === scope.account && sessionGeneration() === scope.generation;
}

/** The later of the two waits: no push run starts before it. */
export function pushWaitUntil(): number {
  return Math.max(sync.backoffUntil, sync.retryAfterUntil);
}

export const BACKOFF_CAP_MS = 60_000;

/**
 * The wait after the k-th failed run in a row: 2, 4, 8, 16, 32, then 60 seconds, each spread by a
 * factor in [0.8, 1.2) so that devices that failed together do not retry together.
 */
export function backoffDelay(failures: number, random: number): number {
  const exponent = Math.min(Math.max(failures, 0), 6);
  return Math.min(BACKOFF_CAP_MS, 1000 * 2 ** exponent) * (0.8 + random * 0.4);
}

/** Runs the shell's browser sign-in, marked as waiting for its whole length. */
export async function whileDesktopSignIn<T>(login: () => Promise<T>): Promise<T> {
  sync.desktopSignIns += 1;
  try {
    return await login();
  } finally {
    sync.desktopSignIns -= 1;
  }
}

export function desktopSignInWaiting(): boolean {
  return sync.desktopSignIns > 0;
}
