// A hand-driven stand-in for the main window's bridge: the test answers each command and sends
// the shell's events itself.
import { vi } from 'vitest';
import type { Listener, UpdatePreferences, UpdateState } from '@/desktop-contracts';
import type { UpdateBridge } from './bridge';

export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export function fakeUpdateBridge() {
  const updates = new Set<Listener<UpdateState>>();
  const prepares = new Set<Listener<null>>();
  const subscribe =
    <T>(set: Set<Listener<T>>) =>
    (listener: Listener<T>) => {
      set.add(listener);
      return () => void set.delete(listener);
    };
  const bridge = {
    getUpdateState: vi.fn<() => Promise<UpdateState>>(async () => ({ status: 'idle' })),
    onUpdate: vi.fn(subscribe(updates)),
    checkForUpdates: vi.fn<() => Promise<null>>(async () => null),
    installUpdate: vi.fn<() => Promise<null>>(async () => null),
    onPrepareUpdate: vi.fn(subscribe(prepares)),
    readyForUpdate: vi.fn<() => void>(),
    getUpdatePreferences: vi.fn<() => Promise<UpdatePreferences>>(async () => ({
      active: 'stable',
      restartRequired: false,
      selected: 'stable',
    })),
    setUpdateChannel: vi.fn<UpdateBridge['setUpdateChannel']>(),
  } satisfies UpdateBridge;
  return {
    bridge,
    emitUpdate: (state: UpdateState) => updates.forEach((l) => l(state)),
    emitPrepare: () => prepares.forEach((l) => l(null)),
    listeners: () => updates.size + prepares.size,
  };
}

/** Puts the bridge where the shell puts it; the returned function takes it away again. */
export function installBridge(bridge: UpdateBridge): () => void {
  Object.defineProperty(window, 'quorvDesktop', { value: bridge, configurable: true });
  return () => {
    delete (window as { quorvDesktop?: unknown }).quorvDesktop;
  };
}
