// The session check against the in-process service: what each answer does to the rows, the
// record and the sync state, and how a sign-out or purge under way wins over it.
import { afterEach, describe, expect, it } from 'vitest';
import { offlineDb } from './db';
import { runAction } from './pipeline';
import { checkSession, SESSION_STAGE_MESSAGES } from './sessionCheck';
import { nextSessionGeneration } from './session';
import { prepareSignIn, signOut } from './signOut';
import { resetSyncState, sync } from './syncState';
import { accountRowId, sessionDevice, settle, titles, type SessionDevice } from './sessionCheck.testkit';

let device: SessionDevice | undefined;

afterEach(() => {
  device?.stop();
  device = undefined;
  resetSyncState();
});

async function open(options: Parameters<typeof sessionDevice>[0] = {}): Promise<SessionDevice> {
  device = await sessionDevice(options);
  return device;
}

/** A sign-in from the guest state: the sign-in is requested, the session appears, the check runs. */
async function signIn(d: SessionDevice, userId: string): Promise<void> {
  await prepareSignIn();
  d.openSession(userId);
  await checkSession();
  await settle();
}

describe('first sign-in on a guest device', () => {
  it('an empty account takes the guest work automatically; the copy is archived once uploaded', async () => {
    const d = await open();
    await runAction('guest', { kind: 'setup', timezone: 'UTC', titles: ['Water plants', 'Pay rent'] });
    const ana = d.createUser('Ana');
    // While the check decides the combine, the shell's prompt must stay hidden.
    const resolving: unknown[] = [];
    d.beforeRequest = async (request) => {
      if (request.path === '/api/workspace/changes') resolving.push((await d.record()).resolvingCombine);
    };
    await signIn(d, ana);
    expect(resolving).toEqual([true]);

    const record = await d.record();
    expect(record).toMatchObject({
      active: accountRowId(ana),
      signedOut: false,
      loginRequested: false,
      needsSignin: false,
    });
    expect(record.user).toMatchObject({ id: ana, name: 'Ana' });
    expect(record.resolvingCombine).toBeUndefined();
    expect(sync.syncAccountId).toBe(ana);
    expect(titles(d.server(ana))).toEqual(['Water plants', 'Pay rent']);

    const guest = (await d.row('guest'))!;
    expect(guest.local.tasks).toEqual([]);
    expect(guest.local.configured).toBe(false);
    expect(await d.outbox('guest')).toEqual([]);
    const account = (await d.row(accountRowId(ana)))!;
    expect(titles(account.local)).toEqual(['Water plants', 'Pay rent']);
    expect(await d.outbox(account.id)).toEqual([]);
    expect(account.transferFrom).toBeUndefined();
    const copies = (await offlineDb.workspaces.toArray()).filter((row) => row.id.startsWith('import-source:'));
    expect(copies).toHaveLength(1);
    expect(copies[0]).toMatchObject({ locked: true, archived: true, accountId: null });
    expect(copies[0]!.transferFrom).toBeUndefined();
    expect(titles(copies[0]!.local)).toEqual(['Water plants', 'Pay rent']);
  });

  it('an account with tasks is not combined automatically; the guest row stays as it was', async () => {
    const d = await open();
    await runAction('guest', { kind: 'setup', timezone: 'UTC', titles: ['Water plants'] });
    const ana = d.createUser('Ana');
    d.service.control.applyAsOtherDevice(ana, { kind: 'setup', timezone: 'UTC', titles: ['Book flights'] });
    await signIn(d, ana);

    expect(titles(d.server(ana))).toEqual(['Book flights']);
    expect(titles((await d.row('guest'))!.local)).toEqual(['Water plants']);
    expect((await d.outbox('guest')).map((entry) => entry.action.kind)).toEqual(['setup']);
    expect(titles((await d.row(accountRowId(ana)))!.local)).toEqual(['Book flights']);
    expect((await d.record()).active).toBe(accountRowId(ana));
  });

  it('a failed workspace download keeps the guest row shown and says what to do', async () => {
    const d = await open();
    const ana = d.createUser('Ana');
    d.service.control.fail({ method: 'GET', path: '/api/workspace', status: 503 });
    await prepareSignIn();
    d.openSession(ana);
    await checkSession();
    const record = await d.record();
    expect(record.active).toBe('guest');
    expect(record.sessionError?.message).toBe(SESSION_STAGE_MESSAGES.workspace);
    expect(await d.row(accountRowId(ana))).toBeUndefined();

    await checkSession();
    const retried = await d.record();
    expect(retried.active).toBe(accountRowId(ana));
    expect(retried.sessionError).toBeUndefined();
  });
});

describe('which checks run at all', () => {
  it.each([
    {
      name: 'signed out without a requested sign-in: nothing is asked',
      state: { signedOut: true },
      trail: [],
    },
    {
      name: 'a sign-out waiting for the service: only the logout is sent',
      state: { signedOut: true, logoutPending: true },
      trail: ['POST /auth/logout 204'],
    },
    {
      name: 'a pending deletion: only the deletion is asked about',
      state: { deletion: { accountId: 'x', receipt: 'r'.repeat(43), status: 'pending' } },
      trail: ['POST /api/account/deletion-status 200', 'POST /api/account/deletion 409'],
    },
  ])('$name', async ({ state, trail }) => {
    const d = await open();
    const ana = d.createUser('Ana');
    d.openSession(ana);
    await offlineDb.settings.update('session', state);
    await checkSession();
    expect(d.trail()).toEqual(trail);
    expect(await d.row(accountRowId(ana))).toBeUndefined();
    expect(sync.syncAccountId).toBeNull();
  });
});

describe('switching users', () => {
  it('another user signed in: the shown account is locked and the guest row shown before the new account opens', async () => {
    const d = await open();
    const ana = d.createUser('Ana');
    const ben = d.createUser('Ben');
    d.service.control.applyAsOtherDevice(ana, { kind: 'setup', timezone: 'UTC', titles: ['Ana task'] });
    await signIn(d, ana);
    d.service.control.switchSessions(ana, ben);

    const seen: unknown[] = [];
    d.beforeRequest = async (request) => {
      if (request.path !== '/api/workspace') return;
      const record = await d.record();
      seen.push([record.active, record.user, (await d.row(accountRowId(ana)))?.locked, await d.row(accountRowId(ben))]);
    };
    await checkSession();
    await settle();

    expect(seen).toEqual([['guest', null, true, undefined]]);
    const record = await d.record();
    expect(record.active).toBe(accountRowId(ben));
    expect(record.user?.id).toBe(ben);
    expect((await d.row(accountRowId(ana)))!.locked).toBe(true);
    expect(titles((await d.row(accountRowId(ana)))!.local)).toEqual(['Ana task']);
    expect(sync.syncAccountId).toBe(ben);
  });

  it('a row locked by an earlier switch reopens only when a sign-in asks for it, with its queue', async () => {
    const d = await open();
    const ana = d.createUser('Ana');
    const ben = d.createUser('Ben');
    await signIn(d, ana);
    await runAction(accountRowId(ana), { kind: 'setup', timezone: 'UTC', titles: ['Before switch'] });
    await settle();
    d.service.control.switchSessions(ana, ben);
    await checkSession();
    await settle();
    // Queued on nobody's screen: the row is locked, so it waits.
    d.service.control.switchSessions(ben, ana);
    await checkSession();
    expect(sync.syncAccountId).toBeNull();
    expect((await d.row(accountRowId(ana)))!.locked).toBe(true);
    expect((await d.record()).active).toBe('guest');

    await prepareSignIn();
    await checkSession();
    await settle();
    expect((await d.row(accountRowId(ana)))!.locked).toBe(false);
    expect((await d.record()).active).toBe(accountRowId(ana));
    expect(sync.syncAccountId).toBe(ana);
    expect(titles(d.server(ana))).toEqual(['Before switch']);
  });
});

describe('failures', () => {
  const cases = [
    { name: 'session refused by a server error', path: '/auth/session', stage: 'session' as const, user: true },
    { name: 'workspace download failed', path: '/api/workspace', stage: 'workspace' as const, user: false },
    { name: 'first refresh failed', path: '/api/workspace/changes', stage: 'local' as const, user: false },
    { name: 'session refused for a guest who asked nothing', path: '/auth/session', stage: null, user: false },
  ];

  it.each(cases)('$name', async ({ path, stage, user }) => {
    const d = await open();
    const ana = d.createUser('Ana');
    if (user) await signIn(d, ana);
    else if (stage !== null) await prepareSignIn();
    d.openSession(ana);
    d.service.control.fail({ method: 'GET', path, status: 503, times: 1 });
    await checkSession();
    const record = await d.record();
    if (stage === null) {
      expect(record.sessionError).toBeUndefined();
      return;
    }
    expect(record.sessionError?.message).toBe(SESSION_STAGE_MESSAGES[stage]);
    // In a browser the service's reference is kept for the user to quote.
    expect(record.sessionError?.requestId).toMatch(/^[0-9a-f-]{36}$/);
    expect(record.resolvingCombine).toBeUndefined();
  });

  it('on the desktop the error carries no request reference', async () => {
    const d = await open({ desktop: true });
    const ana = d.createUser('Ana');
    await signIn(d, ana);
    d.service.control.fail({ method: 'GET', path: '/auth/session', status: 503 });
    await checkSession();
    expect((await d.record()).sessionError).toEqual({ message: SESSION_STAGE_MESSAGES.session });
  });

  it.each([
    { name: 'a known user', known: true, needsSignin: true },
    { name: 'a guest', known: false, needsSignin: false },
  ])(
    '401 for $name: syncing stops, needsSignin = $needsSignin, the sign-in request and error are cleared',
    async ({ known, needsSignin }) => {
      const d = await open();
      const ana = d.createUser('Ana');
      if (known) await signIn(d, ana);
      await offlineDb.settings.update('session', { sessionError: { message: 'old' } });
      d.service.control.expireSessions(ana);
      await checkSession();
      const record = await d.record();
      expect(sync.syncAccountId).toBeNull();
      expect(record.needsSignin).toBe(needsSignin);
      expect(record.loginRequested).toBe(false);
      expect(record.sessionError).toBeUndefined();
      if (known) expect(record.user?.id).toBe(ana);
    },
  );

  it('an account deleted elsewhere is removed from the device, and the device signs out', async () => {
    const d = await open();
    const ana = d.createUser('Ana');
    await signIn(d, ana);
    await runAction(accountRowId(ana), { kind: 'setup', timezone: 'UTC', titles: ['Gone soon'] });
    await settle();
    d.service.control.deleteAccountElsewhere(ana);
    await checkSession();
    expect(await d.row(accountRowId(ana))).toBeUndefined();
    expect(await d.outbox(accountRowId(ana))).toEqual([]);
    const record = await d.record();
    expect(record).toMatchObject({
      active: 'guest',
      user: null,
      signedOut: true,
      loginRequested: false,
      needsSignin: false,
    });
    expect(record.sessionError).toBeUndefined();
  });

  it('a deleted other account named by the refusal does not remove the signed-in user’s work', async () => {
    const d = await open();
    const ana = d.createUser('Ana');
    const ben = d.createUser('Ben');
    await signIn(d, ana);
    // The page's session now belongs to Ben, whose account is then deleted.
    d.service.control.switchSessions(ana, ben);
    d.service.control.deleteAccountElsewhere(ben);
    d.sent.length = 0;
    await checkSession();
    expect(d.trail()).toEqual(['GET /auth/session 410']);
    expect(await d.row(accountRowId(ana))).toBeDefined();
    expect((await d.record()).user?.id).toBe(ana);
  });
});

describe('overtaken checks write nothing', () => {
  it.each([
    { path: '/auth/session', written: {} },
    // The account question was answered before: only that survives.
    { path: '/api/workspace', written: { needsSignin: false } },
  ])('the session moved on while $path was out', async ({ path, written }) => {
    const d = await open();
    const ana = d.createUser('Ana');
    await prepareSignIn();
    d.openSession(ana);
    d.beforeRequest = (request) => {
      if (request.path === path) nextSessionGeneration();
    };
    const before = await d.record();
    await checkSession();
    await settle();
    expect(await d.record()).toEqual({ ...before, ...written });
    expect(await d.row(accountRowId(ana))).toBeUndefined();
    if (path === '/auth/session') expect(sync.syncAccountId).toBeNull();
  });

  it('a sign-out during the check leaves the device signed out', async () => {
    const d = await open();
    const ana = d.createUser('Ana');
    await prepareSignIn();
    d.openSession(ana);
    let signingOut: Promise<void> | undefined;
    d.beforeRequest = (request) => {
      if (request.path === '/api/workspace' && !signingOut) signingOut = signOut();
    };
    await checkSession();
    await signingOut;
    await settle();
    const record = await d.record();
    expect(record).toMatchObject({ active: 'guest', user: null, signedOut: true });
    expect(sync.syncAccountId).toBeNull();
  });
});

describe('what a successful check also does', () => {
  it('changes refused as another account’s go back to the queue and upload', async () => {
    const d = await open();
    const ana = d.createUser('Ana');
    await signIn(d, ana);
    await runAction(accountRowId(ana), { kind: 'setup', timezone: 'UTC', titles: ['First'] });
    await settle();
    d.service.control.fail({
      method: 'POST',
      path: '/api/workspace/*',
      status: 409,
      code: 'ACCOUNT_MISMATCH',
      message: 'Account changed',
    });
    await runAction(accountRowId(ana), { kind: 'capture', titles: ['Second'] });
    await settle();
    // The run stopped syncing; mark it as the earlier refusal stored it.
    const [entry] = await d.outbox(accountRowId(ana));
    await offlineDb.outbox.update(entry!.id, {
      state: 'blocked',
      error: 'Account changed',
      errorCode: 'ACCOUNT_MISMATCH',
    });
    await checkSession();
    await settle();
    expect(await d.outbox(accountRowId(ana))).toEqual([]);
    expect(titles(d.server(ana))).toEqual(['First', 'Second']);
  });

  it('removes the rows of accounts the service lists as deleted, with their unfinished imports only', async () => {
    const d = await open();
    const ana = d.createUser('Ana');
    const ben = d.createUser('Ben');
    const doc = (await d.row('guest'))!.base;
    const benRow = { id: accountRowId(ben), accountId: ben, base: doc, local: doc, locked: true };
    await offlineDb.workspaces.bulkPut([
      benRow,
      { id: 'import-source:open', accountId: null, base: doc, local: doc, locked: true, transferFrom: benRow.id },
      { id: 'import-source:done', accountId: null, base: doc, local: doc, locked: true, archived: true },
    ]);
    await offlineDb.outbox.put({
      id: 'm1',
      workspaceId: benRow.id,
      order: 1,
      action: { kind: 'capture' } as never,
      request: null,
      state: 'pending',
      error: null,
    });
    d.service.control.deleteAccountElsewhere(ben);
    await signIn(d, ana);

    const ids = (await offlineDb.workspaces.toArray()).map((row) => row.id).sort();
    expect(ids).toEqual([accountRowId(ana), 'guest', 'import-source:done']);
    expect(await offlineDb.outbox.get('m1')).toBeUndefined();
    expect((await d.record()).user?.id).toBe(ana);
  });

  it.each([
    { name: 'a new account starts with no waits', previous: 'someone-else', kept: false },
    { name: 'the same account keeps its waits', previous: 'self', kept: true },
  ])('$name', async ({ previous, kept }) => {
    const d = await open();
    const ana = d.createUser('Ana');
    await signIn(d, ana);
    const later = Date.now() + 60_000;
    Object.assign(sync, {
      syncAccountId: previous === 'self' ? ana : previous,
      backoffUntil: later,
      retryAfterUntil: later,
      pushFailures: 3,
    });
    await checkSession();
    expect(sync.syncAccountId).toBe(ana);
    expect([sync.backoffUntil, sync.retryAfterUntil, sync.pushFailures]).toEqual(kept ? [later, later, 3] : [0, 0, 0]);
  });

  it('checks queue on their lock: the second starts after the first has finished', async () => {
    const d = await open();
    const ana = d.createUser('Ana');
    await prepareSignIn();
    d.openSession(ana);
    d.service.control.fail({ method: 'GET', path: '/auth/session', delayMs: 30 });
    await Promise.all([checkSession(), checkSession()]);
    const reads = d.trail().filter((line) => line.startsWith('GET '));
    expect(reads).toEqual([
      'GET /auth/session 200',
      'GET /api/workspace 200',
      'GET /api/workspace/changes 204',
      'GET /auth/session 200',
      'GET /api/workspace/changes 204',
    ]);
  });
});
