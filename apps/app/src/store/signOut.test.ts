// Sign-out, its confirmation by the service, and the sign-in that must wait for it.
import { afterEach, describe, expect, it } from 'vitest';
import { apiFetch, ApiError } from '@/api';
import { offlineDb } from './db';
import { runAction } from './pipeline';
import { checkSession } from './sessionCheck';
import { sessionGeneration } from './session';
import { FINISH_SIGN_OUT_FIRST, finishLogout, prepareSignIn, signOut } from './signOut';
import { resetSyncState, sync } from './syncState';
import { accountRowId, ORIGIN, sessionDevice, settle, titles, type SessionDevice } from './sessionCheck.testkit';

let device: SessionDevice | undefined;

afterEach(() => {
  device?.stop();
  device = undefined;
  resetSyncState();
});

/** A device signed in as Ana through a check, with one task uploaded. */
async function signedIn(options: Parameters<typeof sessionDevice>[0] = {}): Promise<{ d: SessionDevice; ana: string }> {
  const d = await sessionDevice(options);
  device = d;
  const ana = d.createUser('Ana');
  await prepareSignIn();
  d.openSession(ana);
  await checkSession();
  await runAction(accountRowId(ana), { kind: 'setup', timezone: 'UTC', titles: ['Uploaded'] });
  await settle();
  d.sent.length = 0;
  return { d, ana };
}

const sessionAnswer = () =>
  apiFetch('/auth/session').then(
    () => 200,
    (error: ApiError) => error.status,
  );

describe('signOut', () => {
  it.each([{ desktop: false }, { desktop: true }])(
    'locks the account, shows the guest row and ends the service session (desktop: $desktop)',
    async ({ desktop }) => {
      const { d, ana } = await signedIn({ desktop });
      await offlineDb.settings.update('session', { sessionError: { message: 'old' } });
      const generation = sessionGeneration();
      await signOut();

      expect(sessionGeneration()).toBeGreaterThan(generation);
      expect(sync.syncAccountId).toBeNull();
      const record = await d.record();
      expect(record).toMatchObject({
        active: 'guest',
        user: null,
        signedOut: true,
        logoutPending: false,
        loginRequested: false,
      });
      expect(record.sessionError).toBeUndefined();
      const row = (await d.row(accountRowId(ana)))!;
      expect(row.locked).toBe(true);
      expect(titles(row.local)).toEqual(['Uploaded']);
      expect(d.trail()).toEqual(['POST /auth/logout 204']);
      expect(await sessionAnswer()).toBe(401);
      if (desktop) expect(d.shell!.jar.get(new URL(ORIGIN), 'quorv_session')).toBeUndefined();
    },
  );

  it('offline: the sign-out stays pending and blocks sign-in until the service confirms it', async () => {
    const { d, ana } = await signedIn();
    const net = d.service.control.fail({ path: '/*', drop: true, times: Infinity });
    await signOut();
    expect((await d.record()).logoutPending).toBe(true);
    await expect(prepareSignIn()).rejects.toThrow(FINISH_SIGN_OUT_FIRST);
    expect((await d.record()).loginRequested).toBe(false);
    // The session check only retries the logout meanwhile.
    d.sent.length = 0;
    await checkSession();
    expect(d.trail()).toEqual(['POST /auth/logout 0']);

    net.cancel();
    await prepareSignIn();
    expect(await d.record()).toMatchObject({ logoutPending: false, loginRequested: true });
    expect(await sessionAnswer()).toBe(401);
    expect((await d.row(accountRowId(ana)))!.locked).toBe(true);
  });

  it('signing in again as the same user reopens the row with the changes queued before sign-out', async () => {
    const { d, ana } = await signedIn();
    const net = d.service.control.fail({ path: '/api/*', drop: true, times: Infinity });
    await runAction(accountRowId(ana), { kind: 'capture', titles: ['Queued offline'] });
    await settle();
    await signOut();
    net.cancel();
    expect((await d.outbox(accountRowId(ana))).map((entry) => entry.action.kind)).toEqual(['capture']);

    await prepareSignIn();
    d.openSession(ana);
    await checkSession();
    await settle();
    expect((await d.record()).active).toBe(accountRowId(ana));
    expect(await d.outbox(accountRowId(ana))).toEqual([]);
    expect(titles(d.server(ana))).toEqual(['Uploaded', 'Queued offline']);
  });

  it('a change in flight during sign-out is applied once, and confirmed after signing in again', async () => {
    const { d, ana } = await signedIn();
    let signingOut: Promise<void> | undefined;
    d.beforeRequest = (request) => {
      if (request.path.startsWith('/api/workspace/') && request.method === 'POST') signingOut ??= signOut();
    };
    await runAction(accountRowId(ana), { kind: 'capture', titles: ['In flight'] });
    await settle();
    await signingOut;
    d.beforeRequest = undefined;
    // The acknowledgement came too late to be written: the entry waits on the locked row.
    expect((await d.outbox(accountRowId(ana))).map((entry) => entry.state)).toEqual(['sending']);
    expect((await d.row(accountRowId(ana)))!.locked).toBe(true);

    await prepareSignIn();
    d.openSession(ana);
    await checkSession();
    await settle();
    expect(await d.outbox(accountRowId(ana))).toEqual([]);
    expect(titles(d.server(ana))).toEqual(['Uploaded', 'In flight']);
  });
});

describe('finishLogout', () => {
  const cases: { name: string; logout?: number; session?: number | 'none'; failure?: string }[] = [
    { name: 'logout accepted', logout: undefined, session: undefined, failure: undefined },
    { name: 'no session sent, none held', logout: 401, session: 'none', failure: undefined },
    {
      name: 'logout refused while the session still exists',
      logout: 401,
      session: undefined,
      failure: 'Logout refused',
    },
    { name: 'logout refused, then the check fails', logout: 401, session: 503, failure: 'Check failed' },
    { name: 'logout failed on the service', logout: 503, session: undefined, failure: 'Logout refused' },
  ];

  it.each(cases)('$name', async ({ logout, session, failure }) => {
    const { d, ana } = await signedIn();
    await offlineDb.settings.update('session', { logoutPending: true });
    if (logout !== undefined)
      d.service.control.fail({ method: 'POST', path: '/auth/logout', status: logout, message: 'Logout refused' });
    if (session === 'none') d.service.control.expireSessions(ana);
    else if (typeof session === 'number')
      d.service.control.fail({ method: 'GET', path: '/auth/session', status: session, message: 'Check failed' });

    const outcome = finishLogout();
    if (failure === undefined) await outcome;
    else await expect(outcome).rejects.toThrow(failure);
    expect((await d.record()).logoutPending).toBe(failure !== undefined);
  });

  it('a page that lost its anti-forgery token (a browser restart) still completes the sign-out', async () => {
    const { d } = await signedIn();
    // Session cookies of the page are gone after a restart; the service's session is not.
    document.cookie = 'XSRF-TOKEN=; Max-Age=0; Path=/; Secure';
    expect(document.cookie).not.toContain('XSRF-TOKEN');
    await signOut();
    expect(d.trail()).toEqual(['POST /auth/logout 403', 'POST /auth/logout 204']);
    expect((await d.record()).logoutPending).toBe(false);
    expect(await sessionAnswer()).toBe(401);
  });

  it('sends nothing when no sign-out is pending', async () => {
    const { d } = await signedIn();
    await finishLogout();
    expect(d.sent).toEqual([]);
  });
});
