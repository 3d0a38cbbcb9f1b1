// @vitest-environment jsdom
// apiFetch against the in-memory service, through a browser page's cookies and
// through the desktop shell's request command.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createBrowserClient, createDesktopShell, createDevService, type DevService } from '../../../dev-service/src';
import { ApiError, apiFetch, syncTimeoutSignal } from './apiFetch';

const ORIGIN = 'https://api.quorvanel.test';
type Path = 'browser' | 'desktop';

let undo: (() => void) | undefined;

afterEach(() => {
  undo?.();
  undo = undefined;
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

/** A signed-in page on the chosen path; answers the service and the user. */
function signedIn(path: Path, service: DevService = createDevService()) {
  const user = service.control.createUser({ name: 'Ada' });
  const cookies = service.control.openSession(user.id).setCookies;
  if (path === 'browser') {
    const browser = createBrowserClient(service.fetch, ORIGIN);
    browser.acceptCookies(cookies);
    undo = browser.install();
    return { service, user };
  }
  const shell = createDesktopShell({ origin: ORIGIN, fetch: service.fetch });
  for (const line of cookies) shell.jar.store(new URL(ORIGIN), line);
  vi.stubGlobal('quorvDesktop', shell.bridge());
  return { service, user, shell };
}

function events(name: string) {
  const seen: Event[] = [];
  const listener = (event: Event) => seen.push(event);
  window.addEventListener(name, listener);
  return { seen, stop: () => window.removeEventListener(name, listener) };
}

describe.each<Path>(['browser', 'desktop'])('on the %s path', (path) => {
  it('reads the session, changes a preference and signs out', async () => {
    const { service, user } = signedIn(path);
    await expect(apiFetch('/auth/session')).resolves.toMatchObject({ id: user.id, name: 'Ada' });
    await expect(
      apiFetch('/auth/preferences', {
        method: 'PUT',
        headers: { 'Content-Type': 'application/json' },
        body: '{"marketingOptIn":true}',
      }),
    ).resolves.toEqual({ marketingOptIn: true });
    expect(service.control.user(user.id)?.marketingOptIn).toBe(true);
    await expect(apiFetch('/auth/logout', { method: 'POST' })).resolves.toBeUndefined();
    const expired = events('session-expired');
    const error = await apiFetch('/auth/session').catch((reason: unknown) => reason);
    expired.stop();
    expect(error).toBeInstanceOf(ApiError);
    expect((error as ApiError).status).toBe(401);
    expect(expired.seen).toHaveLength(1);
  });

  it('pushes an action and reads it back', async () => {
    const { user } = signedIn(path);
    const document = await apiFetch<{ revision: number; syncCursor: string }>('/api/workspace');
    const request = {
      kind: 'capture',
      mutationId: crypto.randomUUID(),
      revision: document.revision,
      occurredAt: new Date().toISOString(),
      tasks: [{ id: crypto.randomUUID(), title: 'From the client' }],
      accountId: user.id,
    };
    const ack = await apiFetch<{ revision: number; batches: unknown[] }>('/api/workspace/sync/actions', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(request),
    });
    expect(ack).toMatchObject({ revision: 1, batches: [{ revision: 1 }] });
    await expect(
      apiFetch(`/api/workspace/changes?cursor=${encodeURIComponent(document.syncCursor)}`),
    ).resolves.toMatchObject({
      batches: [{ revision: 1, changes: expect.arrayContaining([expect.objectContaining({ collection: 'tasks' })]) }],
    });
  });

  it('turns an injected 429 into a transient ApiError with its wait', async () => {
    const { service } = signedIn(path);
    service.control.fail({ path: '/api/workspace', status: 429, message: 'Slow down', retryAfter: 30 });
    const error = (await apiFetch('/api/workspace').catch((reason: unknown) => reason)) as ApiError;
    expect(error).toMatchObject({ name: 'ApiError', status: 429, message: 'Slow down', retryAfterMs: 30_000 });
    expect(error.requestId === undefined).toBe(path === 'desktop');
  });

  it('fires "account-deleted" when the account was deleted elsewhere', async () => {
    const { service, user } = signedIn(path);
    service.control.deleteAccountElsewhere(user.id);
    const deleted = events('account-deleted');
    const error = (await apiFetch('/api/workspace').catch((reason: unknown) => reason)) as ApiError;
    deleted.stop();
    expect(error).toMatchObject({ status: 410, code: 'ACCOUNT_DELETED', accountId: user.id });
    expect(deleted.seen.map((event) => (event as CustomEvent).detail)).toEqual([user.id]);
  });
});

describe('the browser page', () => {
  it('is refused a state-changing call once its anti-forgery cookie is gone', async () => {
    const service = createDevService();
    const user = service.control.createUser();
    const browser = createBrowserClient(service.fetch, ORIGIN);
    browser.acceptCookies(
      service.control.openSession(user.id).setCookies.filter((line) => !line.startsWith('XSRF-TOKEN=')),
    );
    undo = browser.install();
    const error = (await apiFetch('/auth/logout', { method: 'POST' }).catch((reason: unknown) => reason)) as ApiError;
    expect(error).toMatchObject({ status: 403, code: 'XSRF_INVALID' });
    // The refusal handed out a token; the page now passes the check.
    await expect(apiFetch('/auth/logout', { method: 'POST' })).resolves.toBeUndefined();
  });
});

describe('the desktop page', () => {
  it('cancels the shell request when the sync time-out fires', async () => {
    const { service, shell } = signedIn('desktop');
    service.control.fail({ path: '/api/workspace/changes', hang: true });
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const outcome = apiFetch('/api/workspace/changes?cursor=c1.0', { signal: syncTimeoutSignal() }).catch(
      (reason: Error) => reason.message,
    );
    await vi.waitFor(() => expect(shell!.inFlightCount).toBe(1));
    await vi.advanceTimersByTimeAsync(15_000);
    expect(await outcome).toBe('Request cancelled');
    expect(shell!.inFlightCount).toBe(0);
  });

  it('reports the shell’s refusal of a web-only route with its text', async () => {
    signedIn('desktop');
    const error = (await apiFetch('/auth/mcp/connections').catch((reason: unknown) => reason)) as Error;
    expect(error).not.toBeInstanceOf(ApiError);
    expect(error.message).toBe('API route not permitted');
  });
});
