// Pull and refresh: which request each round makes, what a reply writes, and what a failure leaves.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { offlineDb } from './db';
import { runAction } from './pipeline';
import { COULD_NOT_REFRESH, PULL_STALLED, pullWorkspace, refreshWorkspace } from './pull';
import { nextSessionGeneration } from './session';
import { resetSyncState, sync } from './syncState';
import { expectInStep, records, settle, signedInDevice, titles, type Device } from './syncTestkit';

let device: Device | undefined;

afterEach(() => {
  device?.stop();
  device = undefined;
  resetSyncState();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

async function open(options: Parameters<typeof signedInDevice>[0] = {}): Promise<Device> {
  device = await signedInDevice(options);
  await runAction(device.rowId, { kind: 'setup', timezone: 'UTC', titles: ['Write report', 'Call Ana'] });
  await settle();
  device.sent.length = 0;
  return device;
}

const requests = (d: Device) => d.sent.map((r) => `${r.method} ${r.path}${r.search} ${r.status}`);

describe('full-document protocol', () => {
  it('asks with the sync token only once a pull has checked the protocol; 204 records the sync only', async () => {
    const d = await open({ protocol: 'full' });
    const token = (await d.row()).base.syncToken!;
    expect(token).toEqual(expect.any(String));
    await offlineDb.workspaces.update(d.rowId, { refreshError: 'Earlier failure', uploadError: 'Earlier upload' });

    await pullWorkspace(d.userId);
    expect(requests(d)).toEqual(['GET /api/workspace 200']);
    const checked = await d.row();
    expect(checked.protocolChecked).toBe(true);
    expect(checked).not.toHaveProperty('refreshError');
    expect(checked).not.toHaveProperty('uploadError');

    d.sent.length = 0;
    await pullWorkspace(d.userId);
    expect(requests(d)).toEqual([`GET /api/workspace?syncToken=${encodeURIComponent(token)} 204`]);
    const after = await d.row();
    expect(after.base).toEqual(checked.base);
    expect(after.lastSuccessfulSyncAt! >= checked.lastSuccessfulSyncAt!).toBe(true);

    d.service.control.applyAsOtherDevice(d.userId, { kind: 'capture', titles: ['Remote'] });
    d.sent.length = 0;
    await pullWorkspace(d.userId);
    expect(requests(d)).toEqual([`GET /api/workspace?syncToken=${encodeURIComponent(token)} 200`]);
    expect(titles((await d.row()).local)).toEqual(['Write report', 'Call Ana', 'Remote']);
    await expectInStep(d);
  });

  it('keeps an upload error while changes are still queued', async () => {
    const d = await open({ protocol: 'full' });
    sync.syncAccountId = null;
    await runAction(d.rowId, { kind: 'capture', titles: ['Queued'] });
    sync.syncAccountId = d.userId;
    await offlineDb.workspaces.update(d.rowId, { uploadError: 'Could not upload' });
    await pullWorkspace(d.userId);
    expect((await d.row()).uploadError).toBe('Could not upload');
  });

  it('refuses a document of another account and writes nothing', async () => {
    const d = await open({ protocol: 'full' });
    const before = await d.row();
    d.service.control.switchSessions(d.userId, d.service.control.createUser().id);
    await expect(pullWorkspace(d.userId)).rejects.toMatchObject({
      code: 'ACCOUNT_MISMATCH',
      message: 'Account changed',
    });
    expect(await d.row()).toEqual(before);
  });
});

describe('refreshWorkspace', () => {
  it('records a failure on the row and clears it with the next success', async () => {
    const d = await open();
    d.service.control.fail({ method: 'GET', path: '/api/workspace/changes', status: 503, message: 'Service down' });
    await expect(refreshWorkspace()).rejects.toMatchObject({ status: 503 });
    expect((await d.row()).refreshError).toBe('Service down');
    expect(sync.refreshRunning).toBe(false);

    await refreshWorkspace();
    expect(await d.row()).not.toHaveProperty('refreshError');
  });

  it('records "Could not refresh" for a failure that is no error object', async () => {
    const d = await open();
    vi.stubGlobal('fetch', async () => {
      throw 'offline';
    });
    await expect(refreshWorkspace()).rejects.toBe('offline');
    expect((await d.row()).refreshError).toBe(COULD_NOT_REFRESH);
  });

  it('runs one pull at a time and nothing while no account is synced', async () => {
    const d = await open();
    await Promise.all([refreshWorkspace(), refreshWorkspace(), refreshWorkspace()]);
    expect(requests(d)).toHaveLength(1);
    sync.syncAccountId = null;
    await refreshWorkspace();
    expect(requests(d)).toHaveLength(1);
  });

  it('writes nothing when the session moved on while the request was out', async () => {
    const d = await open();
    d.service.control.applyAsOtherDevice(d.userId, { kind: 'capture', titles: ['Remote'] });
    const before = await d.row();
    d.afterReply = () => void nextSessionGeneration();
    await refreshWorkspace();
    expect(await d.row()).toEqual(before);
    expect(requests(d)).toHaveLength(1);
  });
});

describe('a service that pages without moving on', () => {
  it('stops after one round instead of asking the same question forever', async () => {
    const d = await open();
    const cursor = (await d.row()).base.syncCursor!;
    const revision = (await d.row()).base.revision;
    const asked: string[] = [];
    vi.stubGlobal('fetch', async (path: string) => {
      asked.push(path);
      const page = {
        accountId: d.userId,
        revision,
        cursor,
        hasMore: true,
        batches: [],
        weekScore: 0,
        previousWeekScore: 0,
      };
      return new Response(JSON.stringify(page), { status: 200 });
    });
    await expect(refreshWorkspace()).rejects.toThrow(PULL_STALLED);
    expect(asked).toEqual([`/api/workspace/changes?cursor=${encodeURIComponent(cursor)}`]);
    expect((await d.row()).refreshError).toBe(PULL_STALLED);
  });

  it('a push that pulls into such a service fails its run and waits', async () => {
    const d = await open();
    const cursor = (await d.row()).base.syncCursor!;
    const revision = (await d.row()).base.revision;
    vi.stubGlobal('fetch', async (path: string) =>
      path.startsWith('/api/workspace/changes')
        ? new Response(
            JSON.stringify({
              accountId: d.userId,
              revision,
              cursor,
              hasMore: true,
              batches: [],
              weekScore: 0,
              previousWeekScore: 0,
            }),
          )
        : new Response(JSON.stringify({ message: 'Stale', code: 'REVISION_CONFLICT' }), { status: 409 }),
    );
    await runAction(d.rowId, { kind: 'capture', titles: ['Three'] });
    await settle();
    expect(sync.pushFailures).toBe(1);
    expect(sync.backoffUntil).toBeGreaterThan(Date.now());
    expect((await d.row()).uploadError).toBe(PULL_STALLED);
    expect((await d.outbox())[0]).toMatchObject({ state: 'sending' });
  });
});

describe('change replies', () => {
  it('refuses a reply with an invalid batch whole, leaving the base as it was', async () => {
    const d = await open();
    const before = await d.row();
    vi.stubGlobal(
      'fetch',
      async () =>
        new Response(
          JSON.stringify({
            accountId: d.userId,
            revision: before.base.revision + 1,
            cursor: 'c-x',
            hasMore: false,
            batches: [
              {
                revision: before.base.revision + 1,
                changes: [{ collection: 'tasks', key: 'n1', value: { id: 'n1', title: 'New', position: 9 } }],
              },
              {
                revision: before.base.revision + 1,
                changes: [{ collection: 'tasks', key: 'n2', value: { id: 'other' } }],
              },
            ],
            weekScore: 0,
            previousWeekScore: 0,
          }),
        ),
    );
    await expect(pullWorkspace(d.userId)).rejects.toThrow('Invalid record identity');
    expect(records((await d.row()).base)).toEqual(records(before.base));
  });
});
