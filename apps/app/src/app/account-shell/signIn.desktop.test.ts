// A desktop sign-in whose browser step takes longer than the loop's session poll, on fake timers,
// with the real session check, continuity loop and in-process service behind the shell stand-in.
import { afterEach, expect, it, vi } from 'vitest';
import { signOut, startContinuityLoop, sync, type ContinuityHost } from '@/store';
import { sessionDevice, settle, type SessionDevice } from '@/store/sessionCheck.testkit';
import { accountRowId } from '@/store/types';
import { signIn } from './signIn';

const FAKE_TIMERS: Parameters<typeof vi.useFakeTimers>[0] = {
  toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'],
};
const BROWSER_STEP_MS = 20_000;

let stop: (() => void) | undefined;
let device: SessionDevice | undefined;

afterEach(() => {
  stop?.();
  stop = undefined;
  device?.stop();
  device = undefined;
  vi.useRealTimers();
});

async function advance(ms: number): Promise<void> {
  for (let left = ms; left > 0; left -= 1_000) {
    await vi.advanceTimersByTimeAsync(Math.min(left, 1_000));
    await settle();
  }
}

const desktopPage = (): ContinuityHost => ({
  window: new EventTarget(),
  document: new EventTarget(),
  hidden: () => false,
  desktop: () => true,
});

it('a sign-in that spends 20 s in the browser after a sign-out ends signed in', async () => {
  vi.useFakeTimers(FAKE_TIMERS);
  let ana = '';
  const d = await sessionDevice({
    desktop: true,
    browser: async (service, loginURL) => {
      // The user takes their time on the service's page.
      await new Promise((resolve) => setTimeout(resolve, BROWSER_STEP_MS));
      return service.control.approveDesktopSignIn(new URL(loginURL).searchParams.get('id')!, ana);
    },
  });
  device = d;
  ana = d.createUser('Ana');
  d.openSession(ana);
  stop = startContinuityLoop({ host: desktopPage() });
  await advance(1_000);
  expect(sync.syncAccountId).toBe(ana);

  // Signed out: the account's row is locked and checks stop until a sign-in is requested.
  await signOut();
  await settle();
  expect((await d.record()).signedOut).toBe(true);

  d.sent.length = 0;
  const states: string[] = [];
  const unlisten = d.shell!.onLogin((state) => states.push(state.status));
  const desktop = d.shell!.bridge();
  const signingIn = signIn({ desktop, pathname: '/app/list', assign: vi.fn() });
  await advance(BROWSER_STEP_MS - 1_000);
  // Three ticks and a due poll went by: none of them asked for the session, and the request stands.
  expect(states).toEqual(['waiting']);
  expect(d.trail().filter((line) => line.includes('/auth/session'))).toEqual([]);
  expect((await d.record()).loginRequested).toBe(true);

  await advance(2_000);
  await signingIn;
  await settle();
  unlisten();
  expect(states).toEqual(['waiting', 'idle']);
  const record = await d.record();
  expect(record.signedOut).toBe(false);
  expect(record.user?.id).toBe(ana);
  expect(record.active).toBe(accountRowId(ana));
  expect(sync.syncAccountId).toBe(ana);
});

it('a 401 that lands while the browser step runs keeps the sign-in requested', async () => {
  vi.useFakeTimers(FAKE_TIMERS);
  let release: (() => void) | undefined;
  const d = await sessionDevice({
    desktop: true,
    browser: async (service, loginURL) => {
      await new Promise<void>((resolve) => (release = resolve));
      return service.control.approveDesktopSignIn(new URL(loginURL).searchParams.get('id')!, ana);
    },
  });
  device = d;
  const ana = d.createUser('Ana');
  d.openSession(ana);
  stop = startContinuityLoop({ host: desktopPage() });
  await advance(1_000);
  await signOut();
  await settle();

  const signingIn = signIn({ desktop: d.shell!.bridge(), pathname: '/app/list', assign: vi.fn() });
  await advance(1_000);
  // A check already queued before the sign-in (a "Retry connection", another window's poll).
  const { checkSession } = await import('@/store');
  await checkSession();
  expect(d.trail()).toContain('GET /auth/session 401');
  expect((await d.record()).loginRequested).toBe(true);

  release!();
  await advance(1_000);
  await signingIn;
  await settle();
  expect((await d.record()).user?.id).toBe(ana);
});
