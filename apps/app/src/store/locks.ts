// Exclusive named web locks; they queue rather than refuse.
export interface LockManagerLike {
  request<T>(name: string, callback: () => Promise<T> | T): Promise<T>;
}

export const SESSION_LOCK = 'quorv-session';
export const AUTH_LOCK = 'quorv-auth';
export const DELETION_LOCK = 'quorv-deletion';
export const syncLockName = (accountId: string): string => `quorv-sync:${accountId}`;

/**
 * First-come-first-served exclusive locks inside one page. Used where the browser offers no
 * Web Locks (an insecure context, older engines): sync still runs one step at a time in this
 * page, though other tabs are not kept apart.
 */
export class PageLocks implements LockManagerLike {
  private tails = new Map<string, Promise<unknown>>();

  request<T>(name: string, callback: () => Promise<T> | T): Promise<T> {
    const previous = this.tails.get(name) ?? Promise.resolve();
    const run = previous.then(
      () => callback(),
      () => callback(),
    );
    const tail = run.then(
      () => undefined,
      () => undefined,
    );
    this.tails.set(name, tail);
    void tail.then(() => {
      if (this.tails.get(name) === tail) this.tails.delete(name);
    });
    return run;
  }
}

let pageLocks: PageLocks | undefined;

function lockManager(): LockManagerLike {
  const locks = (globalThis.navigator as { locks?: LockManagerLike } | undefined)?.locks;
  return locks ?? (pageLocks ??= new PageLocks());
}

export function withLock<T>(name: string, work: () => Promise<T>): Promise<T> {
  return lockManager().request(name, work);
}
