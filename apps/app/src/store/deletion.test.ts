// Account deletion from this device against the in-process service: the refusals, the pending
// state that survives lost replies, and the purge once the service confirms.
import { afterEach, describe, expect, it } from 'vitest';
import { offlineDb } from './db';
import {
  ACCOUNT_CHANGED_RELOAD,
  checkDeletion,
  DELETION_NOT_CONFIRMED,
  deleteAccount,
  SIGN_IN_TO_DELETE,
  TYPE_DELETE_TO_CONFIRM,
} from './deletion';
import { runAction } from './pipeline';
import { checkSession } from './sessionCheck';
import { prepareSignIn } from './signOut';
import { resetSyncState, sync } from './syncState';
import { accountRowId, sessionDevice, settle, titles, type SessionDevice } from './sessionCheck.testkit';

let device: SessionDevice | undefined;

afterEach(() => {
  device?.stop();
  device = undefined;
  resetSyncState();
});

/** Ana signed in with an uploaded task; the guest row keeps separate work of its own. */
async function signedIn(): Promise<{ d: SessionDevice; ana: string }> {
  const d = (device = await sessionDevice());
  const ana = d.createUser('Ana');
  d.service.control.applyAsOtherDevice(ana, { kind: 'setup', timezone: 'UTC', titles: ['Account task'] });
  await runAction('guest', { kind: 'setup', timezone: 'UTC', titles: ['Guest task'] });
  await offlineDb.settings.update('session', { declined: [ana] });
  await prepareSignIn();
  d.openSession(ana);
  await checkSession();
  await settle();
  d.sent.length = 0;
  return { d, ana };
}

/** After the purge the device confirms that the deleted account's session is gone. */
const SIGNED_OUT = ['POST /auth/logout 401', 'GET /auth/session 401'];

const deletionBodies = (d: SessionDevice) =>
  d.sent.filter((r) => r.path === '/api/account/deletion').map((r) => JSON.parse(r.body) as Record<string, string>);

describe('deleteAccount refusals', () => {
  it.each([
    { name: 'lower case', text: 'delete', message: TYPE_DELETE_TO_CONFIRM },
    { name: 'a space before', text: ' DELETE', message: TYPE_DELETE_TO_CONFIRM },
    { name: 'a space after', text: 'DELETE ', message: TYPE_DELETE_TO_CONFIRM },
    { name: 'empty', text: '', message: TYPE_DELETE_TO_CONFIRM },
  ])('$name is refused before anything is sent', async ({ text, message }) => {
    const { d, ana } = await signedIn();
    await expect(deleteAccount(text)).rejects.toThrow(message);
    expect(d.sent).toEqual([]);
    expect((await d.record()).deletion).toBeUndefined();
    expect(d.service.control.user(ana)?.deleted).toBe(false);
  });

  it('without a signed-in user', async () => {
    const d = (device = await sessionDevice());
    await expect(deleteAccount('DELETE')).rejects.toThrow(SIGN_IN_TO_DELETE);
    expect(d.sent).toEqual([]);
  });

  it('when the service’s session belongs to someone else', async () => {
    const { d, ana } = await signedIn();
    const ben = d.createUser('Ben');
    d.service.control.switchSessions(ana, ben);
    await expect(deleteAccount('DELETE')).rejects.toThrow(ACCOUNT_CHANGED_RELOAD);
    expect(d.trail()).toEqual(['GET /auth/session 200']);
    expect((await d.record()).deletion).toBeUndefined();
    expect((await d.row(accountRowId(ana)))!.locked).toBe(false);
    expect(d.service.control.user(ben)?.deleted).toBe(false);
  });
});

describe('deleting the account', () => {
  it('deletes on the service, removes the account’s data here and keeps the guest work', async () => {
    const { d, ana } = await signedIn();
    expect(await deleteAccount('DELETE')).toBe('deleted');

    expect(d.service.control.user(ana)?.deleted).toBe(true);
    const [sent] = deletionBodies(d);
    expect(sent).toMatchObject({ accountId: ana, confirmation: 'DELETE' });
    expect(sent!.receipt).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(await d.row(accountRowId(ana))).toBeUndefined();
    expect(titles((await d.row('guest'))!.local)).toEqual(['Guest task']);
    const record = await d.record();
    expect(record).toMatchObject({ active: 'guest', user: null, signedOut: true, logoutPending: false, declined: [] });
    expect(record.deletion).toEqual({ accountId: ana, receipt: sent!.receipt, status: 'deleted' });
    expect(sync.syncAccountId).toBeNull();
  });

  it.each([
    {
      name: 'the request never arrived: the status is unknown and the deletion is sent again with the same receipt',
      fault: { drop: true },
      trail: ['POST /api/account/deletion-status 200', 'POST /api/account/deletion 200', ...SIGNED_OUT],
    },
    {
      name: 'the service deleted but the answer was lost: the status says so and nothing is sent again',
      fault: { applyThenFail: true, status: 503 },
      trail: ['POST /api/account/deletion-status 200', ...SIGNED_OUT],
    },
  ])('$name', async ({ fault, trail }) => {
    const { d, ana } = await signedIn();
    d.service.control.fail({ method: 'POST', path: '/api/account/deletion', ...fault });
    await expect(deleteAccount('DELETE')).rejects.toBeDefined();

    // Pending: the row is locked, the guest row shown, and syncing stopped.
    const pending = await d.record();
    expect(pending.deletion?.status).toBe('pending');
    expect(pending.active).toBe('guest');
    expect((await d.row(accountRowId(ana)))!.locked).toBe(true);
    expect(sync.syncAccountId).toBeNull();

    d.sent.length = 0;
    await checkSession();
    expect(d.trail()).toEqual(trail);
    const receipts = new Set([pending.deletion!.receipt, ...deletionBodies(d).map((body) => body.receipt)]);
    expect(receipts.size).toBe(1);
    expect((await d.record()).deletion?.status).toBe('deleted');
    expect(d.service.control.user(ana)?.deleted).toBe(true);
    expect(await d.row(accountRowId(ana))).toBeUndefined();
  });

  it('a deletion the service still does not know stays pending with its message', async () => {
    const { d, ana } = await signedIn();
    d.answer = (request) =>
      request.path.startsWith('/api/account/deletion')
        ? new Response(JSON.stringify({ status: 'not_found' }), {
            status: 200,
            headers: { 'Content-Type': 'application/json' },
          })
        : undefined;
    await expect(deleteAccount('DELETE')).rejects.toThrow(DELETION_NOT_CONFIRMED);
    expect((await d.record()).deletion?.status).toBe('pending');
    expect((await d.record()).user?.id).toBe(ana);
    // Deleting again only checks the recorded deletion, with the same receipt.
    const receipt = (await d.record()).deletion!.receipt;
    d.answer = undefined;
    d.sent.length = 0;
    expect(await deleteAccount('DELETE')).toBe('deleted');
    expect(deletionBodies(d).map((body) => body.receipt)).toEqual([receipt]);
    expect(d.trail()).toEqual([
      'POST /api/account/deletion-status 200',
      'POST /api/account/deletion 200',
      ...SIGNED_OUT,
    ]);
  });

  it('a deletion the service reports as still pending is not final: nothing is removed until it is confirmed', async () => {
    const { d, ana } = await signedIn();
    d.service.control.holdDeletions(true);
    expect(await deleteAccount('DELETE')).toBe('pending');
    // Checked again later (the page's button, or the next session check): still pending.
    expect(await checkDeletion()).toBe('pending');
    await checkSession();
    const pending = await d.record();
    expect(pending.deletion?.status).toBe('pending');
    expect(pending.user?.id).toBe(ana);
    expect(pending.signedOut).toBe(false);
    expect((await d.row(accountRowId(ana)))!.locked).toBe(true);
    expect(d.trail().filter((line) => line.startsWith('POST /auth/logout'))).toEqual([]);

    d.service.control.holdDeletions(false);
    expect(await checkDeletion()).toBe('deleted');
    expect(await d.row(accountRowId(ana))).toBeUndefined();
    expect(await d.record()).toMatchObject({ user: null, signedOut: true, deletion: { status: 'deleted' } });
  });

  it('checkDeletion without a recorded deletion answers nothing and sends nothing', async () => {
    const { d } = await signedIn();
    expect(await checkDeletion()).toBeUndefined();
    expect(d.sent).toEqual([]);
  });

  it('a session that expired meanwhile finishes the deletion after signing in again', async () => {
    const { d, ana } = await signedIn();
    d.service.control.fail({ method: 'POST', path: '/api/account/deletion', drop: true });
    await expect(deleteAccount('DELETE')).rejects.toBeDefined();
    d.service.control.expireSessions(ana);
    await expect(checkDeletion()).rejects.toMatchObject({ status: 401 });
    expect((await d.record()).deletion?.status).toBe('pending');

    d.openSession(ana);
    await checkSession();
    expect((await d.record()).deletion?.status).toBe('deleted');
    expect(d.service.control.user(ana)?.deleted).toBe(true);
  });
});
