import type { LockManagerLike } from '../locks';

/** First-come-first-served exclusive locks for Node tests, where navigator.locks is missing. */
export class FifoLocks implements LockManagerLike {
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

export function installFifoLocks(): FifoLocks {
  const locks = new FifoLocks();
  Object.defineProperty(globalThis.navigator, 'locks', { value: locks, configurable: true });
  return locks;
}
