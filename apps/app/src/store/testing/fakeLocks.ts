import { PageLocks } from '../locks';

/** Installs in-page locks as navigator.locks, for Node tests that want to observe them. */
export function installFifoLocks(): PageLocks {
  const locks = new PageLocks();
  if (typeof globalThis.navigator === 'undefined') {
    Object.defineProperty(globalThis, 'navigator', { value: {}, configurable: true, writable: true });
  }
  Object.defineProperty(globalThis.navigator, 'locks', { value: locks, configurable: true });
  return locks;
}
