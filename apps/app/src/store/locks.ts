// Exclusive named web locks; they queue rather than refuse.
export interface LockManagerLike {
  request<T>(name: string, callback: () => Promise<T> | T): Promise<T>;
}

export const SESSION_LOCK = 'quorv-session';
export const AUTH_LOCK = 'quorv-auth';
export const DELETION_LOCK = 'quorv-deletion';
export const syncLockName = (accountId: string): string => `quorv-sync:${accountId}`;

function lockManager(): LockManagerLike {
  const locks = (globalThis.navigator as { locks?: LockManagerLike } | undefined)?.locks;
  if (!locks) throw new Error('Web locks are not available');
  return locks;
}

export function withLock<T>(name: string, work: () => Promise<T>): Promise<T> {
  return lockManager().request(name, work);
}
