import { describe, expect, it } from 'vitest';
import { createBrowserClient } from '../src/browserClient';
import { accountDigest, pkceChallenge, randomToken } from '../src/random';
import { createDevService } from '../src/service';
import { Device, ORIGIN, call } from './helpers';

function signedIn(options: Parameters<typeof createDevService>[0] = {}) {
  const service = createDevService(options);
  const user = service.control.createUser({ name: 'Ada', email: 'ada@example.test' });
  const device = new Device(service, user.id);
  return { service, user, device, client: device.client };
}

describe('anti-forgery token', () => {
  it.each([
    { name: 'no header', header: undefined, status: 403 },
    { name: 'a header that differs from the cookie', header: 'forged', status: 403 },
    { name: 'the matching header', header: 'match', status: 200 },
  ])('a state-changing request with $name', async ({ header, status }) => {
    const { client } = signedIn();
    const token = /XSRF-TOKEN=([^;]*)/.exec(client.documentCookie())![1]!;
    const headers: Record<string, string> = { 'Content-Type': 'application/json' };
    if (header !== undefined) headers['X-XSRF-TOKEN'] = header === 'match' ? token : header;
    const response = await client.fetch('/auth/preferences', {
      method: 'PUT',
      credentials: 'include',
      headers,
      body: '{"marketingOptIn":true}',
    });
    expect(response.status).toBe(status);
    if (status === 403) expect(await response.json()).toMatchObject({ code: 'XSRF_INVALID' });
  });

  it('is handed to a fresh client with its first reply, readable by page scripts, and then accepted', async () => {
    const service = createDevService();
    const browser = createBrowserClient(service.fetch, ORIGIN);
    expect(browser.documentCookie()).toBe('');
    const first = await call(browser, 'GET', '/auth/session');
    expect(first.status).toBe(401);
    expect(browser.documentCookie()).toMatch(/^XSRF-TOKEN=[\w-]{43}$/);
    const request = await call(browser, 'POST', '/auth/email/request', {
      email: 'new@example.test',
      marketingOptIn: false,
      challenge: pkceChallenge('v'.repeat(43)),
      destination: '/app/',
    });
    expect(request.status).toBe(200);
  });

  it('keeps the session cookie away from page scripts', async () => {
    const { client } = signedIn();
    expect(client.documentCookie()).not.toContain('quorv_session');
    expect(
      client.jar
        .all()
        .map((c) => c.name)
        .sort(),
    ).toEqual(['XSRF-TOKEN', 'quorv_session']);
  });
});

describe('session', () => {
  it('answers the signed-in user and the digests of deleted accounts', async () => {
    const { service, client, user } = signedIn();
    const gone = service.control.createUser({ name: 'Gone' });
    service.control.deleteAccountElsewhere(gone.id);
    const reply = await call(client, 'GET', '/auth/session');
    expect(reply.body).toEqual({
      id: user.id,
      name: 'Ada',
      email: 'ada@example.test',
      deletedAccountHashes: [accountDigest(gone.id)],
    });
    expect(reply.headers.get('X-Request-ID')).toMatch(/^[0-9a-f-]{36}$/);
  });

  it('answers 401 once the session expired, and sign-out answers 204 then 401', async () => {
    const first = signedIn();
    first.service.control.expireSessions(first.user.id);
    expect((await call(first.client, 'GET', '/api/workspace')).status).toBe(401);

    const second = signedIn();
    expect((await call(second.client, 'POST', '/auth/logout')).status).toBe(204);
    expect(second.client.jar.all().map((c) => c.name)).toEqual(['XSRF-TOKEN']);
    expect((await call(second.client, 'GET', '/auth/session')).status).toBe(401);
    expect((await call(second.client, 'POST', '/auth/logout')).status).toBe(401);
  });

  it('follows a switch to another user and refuses the old account’s actions', async () => {
    const { service, device, user } = signedIn();
    await device.download();
    const other = service.control.createUser({ name: 'Bea' });
    service.control.switchSessions(user.id, other.id);
    expect((await call(device.client, 'GET', '/auth/session')).body).toMatchObject({ id: other.id });
    const reply = await device.send(device.stamp({ kind: 'setup', timezone: 'UTC', titles: ['x'] }));
    expect(reply.status).toBe(409);
    expect(reply.body).toMatchObject({ code: 'ACCOUNT_MISMATCH' });
  });

  it('answers ACCOUNT_DELETED with the account once it was deleted elsewhere', async () => {
    const { service, client, user } = signedIn();
    service.control.deleteAccountElsewhere(user.id);
    for (const path of ['/auth/session', '/api/workspace']) {
      const reply = await call(client, 'GET', path);
      expect(reply.status, path).toBe(410);
      expect(reply.body, path).toMatchObject({ code: 'ACCOUNT_DELETED', accountId: user.id });
    }
  });
});

describe('account deletion', () => {
  it('deletes with a receipt, reports its status, and is idempotent', async () => {
    const { service, client, user } = signedIn();
    const receipt = randomToken();
    expect((await call(client, 'POST', '/api/account/deletion-status', { receipt })).body).toEqual({
      status: 'not_found',
    });
    const refused = await call(client, 'POST', '/api/account/deletion', {
      accountId: user.id,
      confirmation: 'delete',
      receipt,
    });
    expect(refused.status).toBe(400);
    expect(service.control.user(user.id)?.deleted).toBe(false);

    const deleted = await call(client, 'POST', '/api/account/deletion', {
      accountId: user.id,
      confirmation: 'DELETE',
      receipt,
    });
    expect(deleted.body).toEqual({ status: 'deleted' });
    expect(service.control.user(user.id)?.deleted).toBe(true);
    // The session ended with it; the receipt still answers, alone.
    expect((await call(client, 'GET', '/auth/session')).status).toBe(401);
    expect((await call(client, 'POST', '/api/account/deletion-status', { receipt })).body).toEqual({
      status: 'deleted',
    });
    expect(
      (await call(client, 'POST', '/api/account/deletion', { accountId: user.id, confirmation: 'DELETE', receipt }))
        .body,
    ).toEqual({
      status: 'deleted',
    });
  });

  it('while deletions are held, answers pending and keeps the account until the hold ends', async () => {
    const { client, service, user } = signedIn();
    service.control.holdDeletions(true);
    const receipt = randomToken();
    const held = await call(client, 'POST', '/api/account/deletion', {
      accountId: user.id,
      confirmation: 'DELETE',
      receipt,
    });
    expect(held.body).toEqual({ status: 'pending' });
    expect((await call(client, 'POST', '/api/account/deletion-status', { receipt })).body).toEqual({
      status: 'pending',
    });
    expect(service.control.user(user.id)?.deleted).toBe(false);
    expect((await call(client, 'GET', '/auth/session')).status).toBe(200);

    service.control.holdDeletions(false);
    expect(service.control.user(user.id)?.deleted).toBe(true);
    expect((await call(client, 'POST', '/api/account/deletion-status', { receipt })).body).toEqual({
      status: 'deleted',
    });
    expect((await call(client, 'GET', '/auth/session')).body).toMatchObject({
      code: 'ACCOUNT_DELETED',
      accountId: user.id,
    });
  });

  it('refuses to delete another account than the session’s', async () => {
    const { client, service, user } = signedIn();
    const reply = await call(client, 'POST', '/api/account/deletion', {
      accountId: 'other',
      confirmation: 'DELETE',
      receipt: randomToken(),
    });
    expect(reply.body).toMatchObject({ code: 'ACCOUNT_MISMATCH' });
    expect(service.control.user(user.id)?.deleted).toBe(false);
  });
});

describe('preferences, providers and methods', () => {
  it('stores the marketing choice and lists providers and methods', async () => {
    const { client } = signedIn({ providers: { apple: false } });
    expect((await call(client, 'GET', '/auth/preferences')).body).toEqual({ marketingOptIn: false });
    expect((await call(client, 'PUT', '/auth/preferences', { marketingOptIn: true })).body).toEqual({
      marketingOptIn: true,
    });
    expect((await call(client, 'GET', '/auth/preferences')).body).toEqual({ marketingOptIn: true });
    expect((await call(client, 'PUT', '/auth/preferences', { marketingOptIn: 'yes' })).status).toBe(400);
    expect((await call(client, 'GET', '/auth/providers')).body).toEqual({ google: true, apple: false, email: true });
    expect((await call(client, 'GET', '/auth/methods')).body).toEqual({ methods: ['email'] });
    expect(
      (await call(client, 'POST', '/auth/apple/start', { challenge: 'x'.repeat(43), destination: '/app/' })).status,
    ).toBe(404);
  });
});

describe('email codes', () => {
  async function requestCode(overrides: Record<string, unknown> = {}) {
    let clock = Date.parse('2026-03-02T10:00:00Z');
    const service = createDevService({ now: () => clock });
    const browser = createBrowserClient(service.fetch, ORIGIN);
    await call(browser, 'GET', '/auth/providers');
    const verifier = randomToken();
    const ticket = await call(browser, 'POST', '/auth/email/request', {
      email: 'new@example.test',
      marketingOptIn: true,
      challenge: pkceChallenge(verifier),
      destination: '/app/delete-account',
      ...overrides,
    });
    const mailed = service.control.mailbox().at(-1)!;
    return { service, browser, verifier, ticket, mailed, advance: (ms: number) => (clock += ms) };
  }

  it('signs in with the mailed code and the verifier, going to the destination', async () => {
    const { browser, verifier, ticket, mailed, service } = await requestCode();
    expect(ticket.body).toEqual({ id: mailed.ticketId, resendAfter: 30 });
    expect(mailed.code).toMatch(/^\d{6}$/);
    const verified = await call(browser, 'POST', '/auth/email/verify', {
      id: mailed.ticketId,
      verifier,
      code: mailed.code,
    });
    expect(verified.body).toEqual({ destination: '/app/delete-account' });
    const session = await call(browser, 'GET', '/auth/session');
    expect(session.body).toMatchObject({ name: 'new' });
    expect(service.control.user((session.body as { id: string }).id)?.marketingOptIn).toBe(true);
  });

  it.each([
    { name: 'a wrong code', change: { code: 'wrong' }, message: 'That code is not correct.' },
    { name: 'a wrong verifier', change: { verifier: 'not-the-verifier' }, message: 'That code is not correct.' },
  ])('refuses $name', async ({ change, message }) => {
    const { browser, verifier, mailed } = await requestCode();
    const reply = await call(browser, 'POST', '/auth/email/verify', {
      id: mailed.ticketId,
      verifier,
      code: mailed.code,
      ...change,
    });
    expect(reply.status).toBe(400);
    expect(reply.body).toMatchObject({ message });
    expect((await call(browser, 'GET', '/auth/session')).status).toBe(401);
  });

  it('expires a code after ten minutes and limits requests with Retry-After', async () => {
    const { browser, verifier, mailed, advance } = await requestCode();
    const again = await call(browser, 'POST', '/auth/email/request', {
      email: 'new@example.test',
      challenge: pkceChallenge(verifier),
    });
    expect(again.status).toBe(429);
    expect(again.headers.get('Retry-After')).toBe('30');
    advance(10 * 60 * 1000);
    const late = await call(browser, 'POST', '/auth/email/verify', {
      id: mailed.ticketId,
      verifier,
      code: mailed.code,
    });
    expect(late.body).toMatchObject({ code: 'CODE_EXPIRED' });
  });

  it('keeps a destination on this site', async () => {
    const { browser, verifier, mailed } = await requestCode({ destination: '//evil.example/' });
    const verified = await call(browser, 'POST', '/auth/email/verify', {
      id: mailed.ticketId,
      verifier,
      code: mailed.code,
    });
    expect(verified.body).toEqual({ destination: '/app/' });
  });

  it('links the email method to the signed-in account', async () => {
    const { service, client, user } = signedIn();
    service.control.user(user.id)!.methods = ['google'];
    const verifier = randomToken();
    await call(client, 'POST', '/auth/methods/email', {
      email: 'ada@example.test',
      marketingOptIn: false,
      challenge: pkceChallenge(verifier),
      destination: '/x',
    });
    const mailed = service.control.mailbox().at(-1)!;
    const verified = await call(client, 'POST', '/auth/email/verify', {
      id: mailed.ticketId,
      verifier,
      code: mailed.code,
    });
    expect(verified.body).toEqual({ destination: '/app/settings' });
    expect((await call(client, 'GET', '/auth/methods')).body).toEqual({ methods: ['google', 'email'] });
  });
});

describe('provider sign-in and method linking', () => {
  it('starts a provider sign-in whose page signs the browser in', async () => {
    const service = createDevService();
    const browser = createBrowserClient(service.fetch, ORIGIN);
    await call(browser, 'GET', '/auth/providers');
    const start = await call(browser, 'POST', '/auth/google/start', {
      challenge: pkceChallenge('v'),
      destination: '/app/',
      marketingOptIn: false,
    });
    const loginURL = new URL((start.body as { loginURL: string }).loginURL);
    expect(loginURL.origin + loginURL.pathname).toBe(`${ORIGIN}/auth/google/login`);
    const callback = await browser.fetch(`/auth/google/callback?state=${loginURL.searchParams.get('state')}&user=new`, {
      credentials: 'include',
    });
    expect(callback.status).toBe(303);
    expect(callback.headers.get('Location')).toBe('/app/');
    expect((await call(browser, 'GET', '/auth/methods')).body).toEqual({ methods: ['google'] });
  });

  it('links a provider through the /auth/continue page', async () => {
    const { client } = signedIn();
    const start = await call(client, 'POST', '/auth/methods/apple', {
      challenge: pkceChallenge('v'),
      destination: '/app/settings',
      marketingOptIn: false,
    });
    const link = new URL((start.body as { loginURL: string }).loginURL);
    expect(link.pathname).toBe('/auth/continue');
    expect(link.searchParams.get('id')).toMatch(/^[\w-]{43}$/);
    expect(link.searchParams.get('ticket')).toMatch(/^[\w-]{43}$/);
    expect((await client.fetch(link.pathname + link.search)).status).toBe(200);
    expect((await call(client, 'GET', '/auth/methods')).body).toEqual({ methods: ['email', 'apple'] });
    expect((await client.fetch(link.pathname + link.search)).status).toBe(400);
  });
});

describe('consent and connected applications', () => {
  it('approves a connection, lists it and disconnects it', async () => {
    const { service, client, user } = signedIn();
    const transaction = service.control.createConsentTransaction({
      clientName: 'Helper',
      clientId: 'https://helper.example/',
      scopes: ['tasks:read'],
    });
    const path = `/auth/mcp/consent?transaction=${transaction}`;
    const request = await call(client, 'GET', path);
    expect(request.body).toMatchObject({
      clientName: 'Helper',
      clientId: 'https://helper.example/',
      scopes: ['tasks:read'],
      csrfToken: expect.any(String),
    });
    const csrfToken = (request.body as { csrfToken: string }).csrfToken;
    expect((await call(client, 'POST', path, { approve: true, csrfToken: 'forged' })).status).toBe(403);
    const answer = await call(client, 'POST', path, { approve: true, csrfToken });
    expect(new URL((answer.body as { redirectUrl: string }).redirectUrl).searchParams.has('code')).toBe(true);
    expect((await call(client, 'GET', path)).status).toBe(400);

    const list = await call(client, 'GET', '/auth/mcp/connections');
    expect(list.body).toEqual([
      { id: expect.any(String), clientName: 'Helper', scopes: ['tasks:read'], createdAt: expect.any(String) },
    ]);
    const id = (list.body as { id: string }[])[0]!.id;
    expect((await call(client, 'DELETE', `/auth/mcp/connections/${id}`)).status).toBe(204);
    expect(service.control.connections(user.id)).toEqual([]);
  });

  it('answers 401 to a consent request without a session, and 404 when connections are not offered', async () => {
    const service = createDevService({ connectionsOffered: false });
    const transaction = service.control.createConsentTransaction({ clientName: 'X', clientId: 'x', scopes: [] });
    const guest = createBrowserClient(service.fetch, ORIGIN);
    expect((await call(guest, 'GET', `/auth/mcp/consent?transaction=${transaction}`)).status).toBe(401);
    const user = service.control.createUser();
    const device = new Device(service, user.id);
    expect((await call(device.client, 'GET', '/auth/mcp/connections')).status).toBe(404);
  });
});

describe('the browser stand-in', () => {
  it('takes Request objects with bodies as well as paths', async () => {
    const { client } = signedIn();
    const token = /XSRF-TOKEN=([^;]*)/.exec(client.documentCookie())![1]!;
    const response = await client.fetch(
      new Request(`${ORIGIN}/auth/preferences`, {
        method: 'PUT',
        headers: { 'X-XSRF-TOKEN': token, 'Content-Type': 'application/json' },
        body: '{"marketingOptIn":true}',
      }),
      { credentials: 'include' },
    );
    expect(await response.json()).toEqual({ marketingOptIn: true });
  });

  it('sends no cookies to another origin unless asked to include them', async () => {
    const service = createDevService();
    const seen: (string | null)[] = [];
    const browser = createBrowserClient(async (input, init) => {
      const request = new Request(input, init);
      seen.push(request.headers.get('Cookie'));
      return service.fetch(request);
    }, ORIGIN);
    browser.acceptCookies(['XSRF-TOKEN=abc; Path=/']);
    await browser.fetch('https://elsewhere.test/auth/providers');
    await browser.fetch('/auth/providers');
    expect(seen).toEqual([null, 'XSRF-TOKEN=abc']);
  });
});
