// @vitest-environment jsdom
// The loop in a page: it listens on the page's own window and document, reads the document's
// visibility, and knows the desktop shell by its bridge object.
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { CONTINUITY_REFRESHED_EVENT, startContinuityLoop, type SessionSteps } from './continuity';
import { ensureLocalRows } from './rows';
import { resetSyncState } from './syncState';
import { resetDatabase } from './testing/fixtures';

const FAKE_TIMERS: Parameters<typeof vi.useFakeTimers>[0] = {
  toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'],
};

let stop: (() => void) | undefined;
let checks = 0;
let refreshed = 0;
const countRefreshed = () => {
  refreshed += 1;
};
const session: SessionSteps = {
  checkSession: async () => {
    checks += 1;
  },
  purgeAccount: async () => undefined,
};

function setVisibility(state: 'visible' | 'hidden'): void {
  Object.defineProperty(document, 'visibilityState', { value: state, configurable: true });
  document.dispatchEvent(new Event('visibilitychange'));
}

/** Lets started work finish: the in-memory database answers on immediates. */
async function settle(): Promise<void> {
  for (let turn = 0; turn < 60; turn++) await new Promise<void>((resolve) => setImmediate(resolve));
}

async function advance(ms: number): Promise<void> {
  for (let left = ms; left > 0; left -= 1_000) {
    await vi.advanceTimersByTimeAsync(Math.min(left, 1_000));
    await settle();
  }
}

beforeEach(async () => {
  await resetDatabase();
  await ensureLocalRows();
  resetSyncState();
  checks = 0;
  refreshed = 0;
  window.addEventListener(CONTINUITY_REFRESHED_EVENT, countRefreshed);
  setVisibility('visible');
});

afterEach(() => {
  stop?.();
  stop = undefined;
  window.removeEventListener(CONTINUITY_REFRESHED_EVENT, countRefreshed);
  delete (globalThis as { quorvDesktop?: unknown }).quorvDesktop;
  vi.useRealTimers();
});

it('catches up when the window regains focus or the page is shown, not when it is hidden', async () => {
  stop = startContinuityLoop({ session });
  await settle();
  expect([checks, refreshed]).toEqual([1, 1]);

  window.dispatchEvent(new Event('focus'));
  await settle();
  expect([checks, refreshed]).toEqual([2, 2]);

  setVisibility('hidden');
  await settle();
  expect(checks).toBe(2);
  setVisibility('visible');
  await settle();
  expect([checks, refreshed]).toEqual([3, 3]);
});

it('a hidden page polls only in the desktop shell', async () => {
  vi.useFakeTimers(FAKE_TIMERS);
  setVisibility('hidden');
  stop = startContinuityLoop({ session });
  await settle();
  expect(checks).toBe(1);
  await advance(30_000);
  expect(checks).toBe(1);

  (globalThis as { quorvDesktop?: unknown }).quorvDesktop = {};
  await advance(15_000);
  expect(checks).toBe(2);
});
