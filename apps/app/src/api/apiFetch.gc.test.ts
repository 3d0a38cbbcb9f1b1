// A hung request must still end when the client's time-out fires after a full garbage
// collection. Between apiFetch and the service every hop builds a new Request, and a Request built
// from another follows the caller's signal only through a weak link: once the collector drops that
// link, nothing waiting on the copy ever hears the abort. Runs with the collector exposed
// (--expose-gc, the "gc" test project).
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { createBrowserClient, createDesktopShell, createDevService } from '../../../dev-service/src';
import { apiFetch, syncTimeoutSignal } from './apiFetch';

const ORIGIN = 'https://api.quorvanel.test';
const TIME_OUT_MS = 200;

const collector = (globalThis as { gc?: () => void }).gc;

/** Full collections, with turns between them so weak links and finalizers are cleared. */
async function collectGarbage(): Promise<void> {
  for (let i = 0; i < 3; i++) {
    await new Promise((resolve) => setImmediate(resolve));
    collector!();
  }
}

/** The outcome of a call, or "still hanging" well after its time-out should have ended it. */
function settleOrHang(call: Promise<unknown>): Promise<string> {
  return Promise.race([
    call.then(
      () => 'answered',
      (error: Error) => `${error.name}: ${error.message}`,
    ),
    new Promise<string>((resolve) => setTimeout(() => resolve('still hanging'), 10 * TIME_OUT_MS)),
  ]);
}

function signedInService() {
  const service = createDevService();
  const user = service.control.createUser({ name: 'Ada' });
  service.control.fail({ path: '/api/workspace/changes', hang: true });
  const started = () => service.control.requests().some((r) => r.path === '/api/workspace/changes');
  return { service, cookies: service.control.openSession(user.id).setCookies, started };
}

let undo: (() => void) | undefined;

afterEach(() => {
  undo?.();
  undo = undefined;
  vi.unstubAllGlobals();
});

beforeAll(() => {
  expect(collector, 'run with --expose-gc').toBeTypeOf('function');
});

describe('a hung request after a garbage collection', () => {
  it('ends with the browser page’s time-out as a TimeoutError', async () => {
    const { service, cookies, started } = signedInService();
    const browser = createBrowserClient(service.fetch, ORIGIN);
    browser.acceptCookies(cookies);
    undo = browser.install();

    const outcome = settleOrHang(
      apiFetch('/api/workspace/changes?cursor=c1.0', { signal: syncTimeoutSignal(TIME_OUT_MS) }),
    );
    await vi.waitFor(() => expect(started()).toBe(true));
    await collectGarbage();

    expect(await outcome).toBe('TimeoutError: The operation timed out.');
  });

  it('ends in the desktop shell too, so its gate admits the next sign-in call', async () => {
    const { service, cookies, started } = signedInService();
    const shell = createDesktopShell({ origin: ORIGIN, fetch: service.fetch });
    for (const line of cookies) shell.jar.store(new URL(ORIGIN), line);
    vi.stubGlobal('quorvDesktop', shell.bridge());

    const outcome = settleOrHang(
      apiFetch('/api/workspace/changes?cursor=c1.0', { signal: syncTimeoutSignal(TIME_OUT_MS) }),
    );
    await vi.waitFor(() => expect(started()).toBe(true));
    await collectGarbage();

    expect(await outcome).toBe('Error: Request cancelled');
    // An /auth/ call waits for every exchange in flight to end; a leaked hang would hold it forever.
    expect(await settleOrHang(apiFetch('/auth/session'))).toBe('answered');
  });
});
