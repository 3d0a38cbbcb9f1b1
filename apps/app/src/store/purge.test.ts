// Removing accounts' data from the device: the signed-in account's own purge, another account's,
// and the accounts the service reports deleted by digest.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { accountDigest as serviceDigest } from '../../../dev-service/src/index';
import { apiFetch } from '@/api';
import { offlineDb } from './db';
import { accountDigest, purgeAccount, purgeDeletedAccounts } from './purge';
import { sessionGeneration } from './session';
import { resetSyncState, sync } from './syncState';
import { accountRowId, sessionDevice, type SessionDevice } from './sessionCheck.testkit';
import type { OutboxEntry, WorkspaceRow } from './types';

let device: SessionDevice;

beforeEach(async () => {
  device = await sessionDevice();
});

afterEach(() => {
  device.stop();
  resetSyncState();
});

/**
 * Ana's row (active, with a queued entry), her import copy still uploading and an archived one,
 * Ben's row with his own unfinished import, and a guest entry.
 */
async function crowdedDevice(signedInAs: string | null): Promise<void> {
  const doc = (await offlineDb.workspaces.get('guest'))!.base;
  const row = (id: string, fields: Partial<WorkspaceRow> = {}): WorkspaceRow => ({
    id,
    accountId: null,
    base: doc,
    local: doc,
    locked: false,
    ...fields,
  });
  await offlineDb.workspaces.bulkPut([
    row(accountRowId('ana'), { accountId: 'ana', transferFrom: 'import-source:ana-open' }),
    row('import-source:ana-open', { locked: true, transferFrom: accountRowId('ana') }),
    row('import-source:ana-done', { locked: true, archived: true }),
    row(accountRowId('ben'), { accountId: 'ben', locked: true, transferFrom: 'import-source:ben-open' }),
    row('import-source:ben-open', { locked: true, transferFrom: accountRowId('ben') }),
  ]);
  const entry = (id: string, workspaceId: string): OutboxEntry => ({
    id,
    workspaceId,
    order: 1,
    action: { kind: 'capture' } as never,
    request: null,
    state: 'pending',
    error: null,
  });
  await offlineDb.outbox.bulkPut([
    entry('ana-1', accountRowId('ana')),
    entry('ben-1', accountRowId('ben')),
    entry('guest-1', 'guest'),
  ]);
  await offlineDb.settings.update('session', {
    active: signedInAs ? accountRowId(signedInAs) : 'guest',
    user: signedInAs ? { id: signedInAs } : null,
    declined: ['ana', 'ben'],
    deletion: { accountId: 'ana', receipt: 'r'.repeat(43), status: 'pending' },
  });
}

const rowIds = async () => (await offlineDb.workspaces.toArray()).map((row) => row.id).sort();
const entryIds = async () => (await offlineDb.outbox.toArray()).map((entry) => entry.id).sort();

describe('accountDigest', () => {
  it.each(['ana', '6f1c2a9e-1111-4c4c-9d9d-000000000000', 'ünïcödé-账户'])(
    'matches the service’s digest of %s',
    async (id) => {
      expect(await accountDigest(id)).toBe(serviceDigest(id));
    },
  );
});

describe('purgeAccount', () => {
  it('the signed-in account: its rows, unfinished import and queue go, the device signs out', async () => {
    await crowdedDevice('ana');
    // The page has talked to the service before (its anti-forgery cookie is set), but holds no session.
    await apiFetch('/auth/session').catch(() => undefined);
    device.sent.length = 0;
    sync.syncAccountId = 'ana';
    const generation = sessionGeneration();
    await purgeAccount('ana', 'deleted');

    expect(await rowIds()).toEqual([accountRowId('ben'), 'guest', 'import-source:ana-done', 'import-source:ben-open']);
    expect(await entryIds()).toEqual(['ben-1', 'guest-1']);
    expect(sessionGeneration()).toBeGreaterThan(generation);
    expect(sync.syncAccountId).toBeNull();
    const record = await device.record();
    expect(record).toMatchObject({
      active: 'guest',
      user: null,
      signedOut: true,
      loginRequested: false,
      needsSignin: false,
      declined: ['ben'],
    });
    expect(record.deletion).toEqual({ accountId: 'ana', receipt: 'r'.repeat(43), status: 'deleted' });
    // The device had no session: the service confirms there is none, so nothing stays pending.
    expect(device.trail()).toEqual(['POST /auth/logout 401', 'GET /auth/session 401']);
    expect(record.logoutPending).toBe(false);
  });

  it('another account: only its data goes; the session and the deletion record are left alone', async () => {
    await crowdedDevice('ana');
    sync.syncAccountId = 'ana';
    const generation = sessionGeneration();
    await purgeAccount('ben', 'deleted');

    expect(await rowIds()).toEqual([accountRowId('ana'), 'guest', 'import-source:ana-done', 'import-source:ana-open']);
    expect(await entryIds()).toEqual(['ana-1', 'guest-1']);
    expect(sessionGeneration()).toBe(generation);
    expect(sync.syncAccountId).toBe('ana');
    const record = await device.record();
    expect(record).toMatchObject({
      active: accountRowId('ana'),
      user: { id: 'ana' },
      signedOut: false,
      declined: ['ana'],
    });
    expect(record.deletion?.status).toBe('pending');
    expect(device.sent).toEqual([]);
  });
});

describe('purgeDeletedAccounts', () => {
  it.each([
    { name: 'no digests', deleted: [] as string[], gone: [] as string[] },
    { name: 'an account not on the device', deleted: ['carl'], gone: [] },
    { name: 'Ben', deleted: ['ben'], gone: [accountRowId('ben'), 'import-source:ben-open'] },
    {
      name: 'both accounts',
      deleted: ['ana', 'ben'],
      gone: [accountRowId('ana'), 'import-source:ana-open', accountRowId('ben'), 'import-source:ben-open'],
    },
  ])('$name: removes exactly their rows and unfinished imports, never the record', async ({ deleted, gone }) => {
    await crowdedDevice(null);
    const before = await rowIds();
    const record = await device.record();
    await purgeDeletedAccounts(deleted.map(serviceDigest));
    expect(await rowIds()).toEqual(before.filter((id) => !gone.includes(id)));
    const goneEntries = deleted.map((account) => `${account}-1`);
    expect(await entryIds()).toEqual(['ana-1', 'ben-1', 'guest-1'].filter((id) => !goneEntries.includes(id)));
    expect(await device.record()).toEqual(record);
  });
});
