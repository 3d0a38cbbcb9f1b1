import { useSyncExternalStore } from 'react';

export const SHOW_CROSSED_OFF_KEY = 'quorvanel.showCrossedOff';
export const HIDE_EARLIER_ATTEMPTS_KEY = 'quorvanel.hideEarlierAttempts';
export const HIDE_EARLIER_ATTEMPTS_EVENT = 'quorvanel:hide-earlier-attempts';

// Storage may be missing or refuse access (private modes, quota): these only affect display,
// so a failure falls back to the default instead of reaching the user.
function read(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function write(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Not remembered; the page keeps working with the value in memory.
  }
}

/** Shown unless the stored text is exactly "false". */
export function readShowCrossedOff(): boolean {
  if (typeof window === 'undefined') return true;
  return read(SHOW_CROSSED_OFF_KEY) !== 'false';
}

export function writeShowCrossedOff(shown: boolean): void {
  if (typeof window === 'undefined') return;
  write(SHOW_CROSSED_OFF_KEY, String(shown));
}

/** True (Hidden) only for the stored text "true"; anything else is Faded. */
export function readHideEarlierAttempts(): boolean {
  if (typeof window === 'undefined') return false;
  return read(HIDE_EARLIER_ATTEMPTS_KEY) === 'true';
}

export function setHideEarlierAttempts(hidden: boolean): void {
  if (typeof window === 'undefined') return;
  write(HIDE_EARLIER_ATTEMPTS_KEY, String(hidden));
  window.dispatchEvent(new Event(HIDE_EARLIER_ATTEMPTS_EVENT));
}

function subscribe(notify: () => void): () => void {
  if (typeof window === 'undefined') return () => {};
  const onStorage = (event: StorageEvent) => {
    // A cleared storage (key null) may have removed it as well.
    if (event.key === HIDE_EARLIER_ATTEMPTS_KEY || event.key === null) notify();
  };
  window.addEventListener(HIDE_EARLIER_ATTEMPTS_EVENT, notify);
  window.addEventListener('storage', onStorage);
  return () => {
    window.removeEventListener(HIDE_EARLIER_ATTEMPTS_EVENT, notify);
    window.removeEventListener('storage', onStorage);
  };
}

/** Whether earlier attempts of continued tasks are hidden; follows this and other windows live. */
export function useHideEarlierAttempts(): boolean {
  return useSyncExternalStore(subscribe, readHideEarlierAttempts, () => false);
}
