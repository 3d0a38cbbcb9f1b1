import { afterEach, describe, expect, it, vi } from 'vitest';
import { createDesktopShell, type DesktopRequest, type DesktopShell } from '../src/desktopShell';
import { createDevService, type DevService } from '../src/service';
import { pkceChallenge } from '../src/random';
import { ORIGIN } from './helpers';

function shellFor(
  service: DevService,
  userId?: string,
  options: Partial<Parameters<typeof createDesktopShell>[0]> = {},
): DesktopShell {
  const shell = createDesktopShell({ origin: ORIGIN, fetch: service.fetch, exchangeRetryMs: 5, ...options });
  if (userId !== undefined) {
    for (const line of service.control.openSession(userId).setCookies) shell.jar.store(new URL(ORIGIN), line);
  }
  return shell;
}

function setup() {
  const service = createDevService();
  const user = service.control.createUser({ name: 'Ada' });
  return { service, user, shell: shellFor(service, user.id) };
}

const HEX36 = '0123456789abcdef0123456789abcdef-123';
const request = (over: Partial<DesktopRequest>): DesktopRequest => ({
  id: 'r1',
  path: '/auth/session',
  method: 'GET',
  ...over,
});

afterEach(() => {
  vi.useRealTimers();
});

describe('the shell’s checks, in its order and with its texts', () => {
  it.each<[string, Partial<DesktopRequest>, string]>([
    ['an id with a slash', { id: 'a/b' }, 'Invalid desktop request'],
    ['an id of 65 characters', { id: 'x'.repeat(65) }, 'Invalid desktop request'],
    ['an empty id', { id: '' }, 'Invalid desktop request'],
    ['a path without a leading slash', { path: 'api/workspace' }, 'Invalid API path'],
    ['a dot segment', { path: '/api/./workspace' }, 'Invalid API path'],
    ['a dot-dot segment', { path: '/api/x/../workspace' }, 'Invalid API path'],
    ['an absolute address', { path: 'https://api.invalid/api/workspace' }, 'Invalid API path'],
    ['a network-path reference', { path: '//another-host/api/workspace' }, 'Invalid API path'],
    ['a fragment', { path: '/api/workspace#x' }, 'Invalid API path'],
    ['an empty fragment', { path: '/api/workspace#' }, 'Invalid API path'],
    ['a token parameter', { path: '/api/workspace?token=1' }, 'Invalid API path'],
    ['a percent-escaped token parameter', { path: '/api/workspace?%74oken=1' }, 'Invalid API path'],
    ['a space that resolution would encode', { path: '/api/work space' }, 'Invalid API path'],
    ['a trailing slash', { path: '/api/workspace/' }, 'API route not permitted'],
    ['an upper-case path', { path: '/API/workspace' }, 'API route not permitted'],
    ['a lower-case method', { path: '/api/workspace', method: 'get' }, 'API route not permitted'],
    ['a web-only consent path', { path: '/auth/mcp/connections' }, 'API route not permitted'],
    ['the web email request', { path: '/auth/email/request', method: 'POST' }, 'API route not permitted'],
    ['35 hex characters', { path: `/api/todos/${HEX36.slice(1)}`, method: 'PUT' }, 'API route not permitted'],
    [
      'an upper-case hex digit',
      { path: `/api/todos/${HEX36.replace('a', 'A')}`, method: 'PUT' },
      'API route not permitted',
    ],
    ['a body on GET', { path: '/api/workspace', body: '{}' }, 'Invalid API body'],
    ['an empty body', { path: '/auth/logout', method: 'POST', body: '' }, 'Invalid API body'],
    ['a body that is not JSON', { path: '/auth/logout', method: 'POST', body: '{' }, 'Invalid API body'],
    [
      'a body one byte over 4 MiB',
      { path: '/api/workspace/actions', method: 'POST', body: `"${'x'.repeat(4_194_303)}"` },
      'Invalid API body',
    ],
  ])('refuses %s', async (_name, over, text) => {
    const { service, shell } = setup();
    const before = service.control.requests().length;
    await expect(shell.request(request(over))).rejects.toThrow(new Error(text));
    expect(service.control.requests().length).toBe(before);
    expect(shell.inFlightCount).toBe(0);
  });

  it.each<[string, Partial<DesktopRequest>]>([
    ['a cursor query', { path: '/api/workspace/changes?cursor=c1.0' }],
    ['a Token parameter and the word token as a value', { path: '/api/workspace?Token=1&x=token' }],
    ['an empty query', { path: '/api/workspace?' }],
    ['36 hex characters', { path: `/api/todos/${HEX36}`, method: 'DELETE' }],
    ['a body of exactly 4 MiB', { path: '/api/workspace/actions', method: 'POST', body: `"${'x'.repeat(4_194_302)}"` }],
    ['the body text null', { path: '/auth/logout', method: 'POST', body: 'null' }],
    ['a POST without a body', { path: '/auth/logout', method: 'POST' }],
    ['a word id in another script', { id: 'запрос_١' }],
  ])('admits %s', async (_name, over) => {
    const { shell } = setup();
    const reply = await shell.request(request(over));
    expect(reply.status).toEqual(expect.any(Number));
  });
});

describe('exchanges', () => {
  it('sends the shell’s headers and the jar’s anti-forgery token, and answers status and body text', async () => {
    const { service, shell, user } = setup();
    const seen: Request[] = [];
    const spying = createDesktopShell({
      origin: ORIGIN,
      fetch: async (input, init) => {
        const req = new Request(input, init);
        seen.push(req.clone());
        return service.fetch(req);
      },
    });
    spying.jar.replaceWith(shell.jar);
    const reply = await spying.request(
      request({ path: '/auth/preferences', method: 'PUT', body: '{"marketingOptIn":true}' }),
    );
    expect(reply).toEqual({ status: 200, body: '{"marketingOptIn":true}' });
    const sent = seen[0]!;
    expect(sent.headers.get('Accept')).toBe('application/json');
    expect(sent.headers.get('Origin')).toBe(ORIGIN);
    expect(sent.headers.get('Quorvanel-Features')).toBe('task-attempts');
    expect(sent.headers.get('Content-Type')).toBe('application/json');
    expect(sent.headers.get('X-XSRF-TOKEN')).toBe(shell.jar.get(new URL(ORIGIN), 'XSRF-TOKEN'));
    expect(service.control.user(user.id)?.marketingOptIn).toBe(true);
  });

  it('answers a 204 with an empty body and passes Retry-After text through', async () => {
    const { service, shell } = setup();
    service.control.fail({ path: '/auth/session', status: 429, retryAfter: 30 });
    expect(await shell.request(request({}))).toEqual({
      status: 429,
      body: '{"message":"Injected failure (429)"}',
      retryAfter: '30',
    });
    const logout = await shell.request(request({ path: '/auth/logout', method: 'POST' }));
    expect(logout).toEqual({ status: 204, body: '' });
  });

  it.each([
    { path: '/auth/logout', status: 204, cleared: true },
    { path: '/auth/logout', status: 401, cleared: true },
    { path: '/auth/logout', status: 500, cleared: false },
    { path: '/auth/logout?from=menu', status: 204, cleared: false },
  ])('$path answered $status clears the jar: $cleared', async ({ path, status, cleared }) => {
    const { service, shell } = setup();
    if (status !== 204) service.control.fail({ path: '/auth/logout', status });
    const reply = await shell.request(request({ path, method: 'POST' }));
    expect(reply.status).toBe(status);
    expect(shell.jar.all().some((c) => c.name === 'XSRF-TOKEN')).toBe(!cleared);
  });

  it('fails with "Network request failed" when the connection drops', async () => {
    const { service, shell } = setup();
    service.control.fail({ path: '/auth/session', drop: true });
    await expect(shell.request(request({}))).rejects.toThrow('Network request failed');
  });
});

describe('requests in flight', () => {
  it('refuses a running id and a 33rd request, then admits again once one ended', async () => {
    const { service, shell } = setup();
    const hung = service.control.fail({ path: '/api/workspace', hang: true, times: 32 });
    const running = Array.from({ length: 32 }, (_, i) =>
      shell.request(request({ id: `r${i}`, path: '/api/workspace' })),
    );
    const outcomes = running.map((p) => p.catch((error: Error) => error.message));
    await vi.waitFor(() => expect(hung.remaining).toBe(0));
    await expect(shell.request(request({ id: 'r0', path: '/api/workspace' }))).rejects.toThrow('Too many requests');
    await expect(shell.request(request({ id: 'r32', path: '/api/workspace' }))).rejects.toThrow('Too many requests');
    shell.cancelRequest('r5');
    expect(await outcomes[5]).toBe('Request cancelled');
    const admitted = await shell.request(request({ id: 'r32', path: '/api/workspace' }));
    expect(admitted.status).toBe(200);
    for (let i = 0; i < 32; i++) shell.cancelRequest(`r${i}`);
    expect(new Set(await Promise.all(outcomes))).toEqual(new Set(['Request cancelled']));
    expect(shell.inFlightCount).toBe(0);
  });

  it('ignores cancelling an unknown id', async () => {
    const { shell } = setup();
    shell.cancelRequest('nobody');
    expect((await shell.request(request({}))).status).toBe(200);
  });

  it('runs an /auth/ request alone, after the requests already running', async () => {
    const { service, shell } = setup();
    service.control.fail({ path: '/api/workspace', delayMs: 40 });
    const order: string[] = [];
    const api = shell.request(request({ id: 'a', path: '/api/workspace' })).then(() => order.push('api'));
    await new Promise((resolve) => setTimeout(resolve, 5));
    const auth = shell.request(request({ id: 'b', path: '/auth/session' })).then(() => order.push('auth'));
    await new Promise((resolve) => setTimeout(resolve, 5));
    const later = shell
      .request(request({ id: 'c', path: '/api/workspace/changes?cursor=c1.0' }))
      .then(() => order.push('later'));
    await Promise.all([api, auth, later]);
    expect(order).toEqual(['api', 'auth', 'later']);
  });
});

describe('desktop sign-in', () => {
  it('starts, opens the sign-in page, exchanges the code and adopts the session cookies', async () => {
    const service = createDevService();
    const user = service.control.createUser({ name: 'Ada' });
    const opened: string[] = [];
    const shell = shellFor(service, undefined, {
      browser: async (loginURL) => {
        opened.push(loginURL);
        return service.control.approveDesktopSignIn(new URL(loginURL).searchParams.get('id')!, user.id);
      },
    });
    const states: string[] = [];
    shell.onLogin((state) => states.push(state.status));
    await expect(shell.login()).resolves.toBeNull();
    expect(states).toEqual(['waiting', 'idle']);
    expect(opened).toEqual([
      expect.stringMatching(/^https:\/\/api\.quorvanel\.test\/auth\/desktop\/login\?id=[\w-]{43}&chooser=1$/),
    ]);
    const session = await shell.request(request({}));
    expect(JSON.parse(session.body)).toMatchObject({ id: user.id });
    // Only the session's cookies are adopted; the sign-in's binding cookie stays behind.
    expect(
      shell.jar
        .all()
        .map((c) => c.name)
        .sort(),
    ).toEqual(['XSRF-TOKEN', 'quorv_session']);
  });

  it('answers 429 to an exchange before the browser side has finished', async () => {
    const service = createDevService();
    const browserJar = createDesktopShell({ origin: ORIGIN, fetch: service.fetch });
    const verifier = 'v'.repeat(43);
    const started = await service.fetch(`${ORIGIN}/auth/desktop/start`, {
      method: 'POST',
      body: JSON.stringify({ callback: true, challenge: pkceChallenge(verifier), chooser: true }),
    });
    for (const line of started.headers.getSetCookie())
      browserJar.jar.store(new URL(`${ORIGIN}/auth/desktop/start`), line);
    const { id } = (await started.json()) as { id: string };
    const cookie = browserJar.jar.header(new URL(`${ORIGIN}/auth/desktop/exchange`));
    const xsrf = browserJar.jar.get(new URL(ORIGIN), 'XSRF-TOKEN')!;
    const exchange = () =>
      service.fetch(`${ORIGIN}/auth/desktop/exchange`, {
        method: 'POST',
        headers: { Cookie: cookie, 'X-XSRF-TOKEN': xsrf },
        body: JSON.stringify({ code: 'c', id, verifier }),
      });
    const early = await exchange();
    expect(early.status).toBe(429);
    expect(early.headers.get('Retry-After')).toBe('2');
  });

  it('retries an exchange answered 429 until the service is ready', async () => {
    const service = createDevService();
    const user = service.control.createUser();
    service.control.fail({ path: '/auth/desktop/exchange', status: 429, times: 2 });
    const shell = shellFor(service, undefined, {
      browser: async (loginURL) =>
        service.control.approveDesktopSignIn(new URL(loginURL).searchParams.get('id')!, user.id),
    });
    await shell.login();
    expect(
      service.control
        .requests()
        .filter((r) => r.path === '/auth/desktop/exchange')
        .map((r) => r.status),
    ).toEqual([429, 429, 204]);
  });

  it.each([{ name: 'a wrong code', code: 'wrong', text: 'Sign-in expired or failed. Please try again.' }])(
    'fails with $name',
    async ({ code, text }) => {
      const service = createDevService();
      const user = service.control.createUser();
      const shell = shellFor(service, undefined, {
        browser: async (loginURL) => {
          service.control.approveDesktopSignIn(new URL(loginURL).searchParams.get('id')!, user.id);
          return code;
        },
      });
      await expect(shell.login()).rejects.toThrow(text);
      expect(shell.jar.all()).toEqual([]);
    },
  );

  it('refuses a second sign-in and ends on cancel or a sign-out request', async () => {
    const service = createDevService();
    const shell = shellFor(service, undefined, { browser: () => new Promise(() => undefined) });
    const first = shell.login().catch((error: Error) => error.message);
    await vi.waitFor(() => expect(service.control.requests().some((r) => r.path === '/auth/desktop/start')).toBe(true));
    await expect(shell.login()).rejects.toThrow('Sign-in is already in progress');
    await shell.request(request({ path: '/auth/logout', method: 'POST' }));
    expect(await first).toBe('Sign-in cancelled or timed out. Your local work is saved.');
  });
});
