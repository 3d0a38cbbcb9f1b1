// The push's rules one by one, against the in-process service.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { offlineDb } from './db';
import { runAction } from './pipeline';
import { pushOutbox, RECOVERY_NOT_ACKNOWLEDGED_MESSAGE } from './push';
import { outboxOf } from './rows';
import { installFocusRecovery, type FocusRecovery } from './syncQueue';
import { backoffDelay, resetSyncState, sync } from './syncState';
import { expectInStep, records, settle, signedInDevice, titles, turns, type Device } from './syncTestkit';
import { pullWorkspace } from './pull';
import { SESSION_ID } from './types';

let device: Device | undefined;

afterEach(() => {
  device?.stop();
  device = undefined;
  resetSyncState();
  installFocusRecovery(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const FAKE_TIMERS: Parameters<typeof vi.useFakeTimers>[0] = {
  toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'],
};

async function open(options: Parameters<typeof signedInDevice>[0] = {}): Promise<Device> {
  device = await signedInDevice(options);
  await runAction(device.rowId, { kind: 'setup', timezone: 'UTC', titles: ['Write report', 'Call Ana'] });
  await settle();
  device.sent.length = 0;
  return device;
}

/** Queues actions without sending them (nothing synced), then syncs the account again. */
async function queueQuietly(d: Device, work: () => Promise<unknown>): Promise<void> {
  sync.syncAccountId = null;
  await work();
  sync.syncAccountId = d.userId;
}

const taskId = async (d: Device, title: string): Promise<string> =>
  (await d.row()).local.tasks.find((task) => task.title === title)!.id;

describe('backoffDelay', () => {
  it.each([
    [1, 0, 1600],
    [1, 0.5, 2000],
    [2, 0.5, 4000],
    [5, 0.5, 32_000],
    [6, 0.5, 60_000],
    [9, 0.5, 60_000],
    [6, 0, 48_000],
    [6, 0.999, 60_000 * 1.1996],
  ])('after %i failed runs with random %d waits %d ms', (failures, random, expected) => {
    expect(backoffDelay(failures, random)).toBeCloseTo(expected, 6);
  });
});

describe('endpoints', () => {
  it('uses the full endpoint until the base carries the incremental markers; a frozen request keeps its endpoint', async () => {
    const d = await signedInDevice({ unmarked: true });
    device = d;
    vi.useFakeTimers(FAKE_TIMERS);
    vi.spyOn(Math, 'random').mockReturnValue(0);
    // The first request is frozen for the full endpoint and its answer is lost.
    d.service.control.fail({ method: 'POST', path: '/api/workspace/actions', status: 503 });
    await runAction(d.rowId, { kind: 'setup', timezone: 'UTC', titles: ['One'] });
    await settle();
    expect((await d.outbox())[0]).toMatchObject({ state: 'sending' });
    expect((await d.outbox())[0]).not.toHaveProperty('protocol');

    // A pull brings the markers while that request waits for its resend.
    await pullWorkspace(d.userId);
    expect((await d.row()).base.incrementalSyncVersion).toBe(1);
    await runAction(d.rowId, { kind: 'capture', titles: ['Two'] });
    await vi.advanceTimersByTimeAsync(1600);
    await settle();
    expect(d.posts().map((r) => `${r.path} ${r.status}`)).toEqual([
      '/api/workspace/actions 503',
      '/api/workspace/actions 200',
      '/api/workspace/sync/actions 200',
    ]);
    expect((await d.row()).base.incrementalSyncVersion).toBe(1);
    await expectInStep(d);
  });

  it('freezes the action with the synced account and the base revision at first send', async () => {
    const d = await open();
    const revision = (await d.row()).base.revision;
    await runAction(d.rowId, { kind: 'capture', titles: ['Three'] });
    await settle();
    const [sent] = d.posts();
    expect(JSON.parse(sent!.body)).toMatchObject({ kind: 'capture', accountId: d.userId, revision });
  });
});

describe('refusals', () => {
  it('an account mismatch returns the entry to pending with its request and stops syncing', async () => {
    const d = await open();
    d.service.control.fail({
      method: 'POST',
      path: '/api/workspace/*',
      status: 409,
      code: 'ACCOUNT_MISMATCH',
      message: 'Account changed',
    });
    await runAction(d.rowId, { kind: 'capture', titles: ['Three'] });
    await settle();
    const [entry] = await d.outbox();
    expect(entry).toMatchObject({ state: 'pending', error: null, request: JSON.parse(d.posts()[0]!.body) });
    expect(entry).not.toHaveProperty('errorCode');
    expect(sync.syncAccountId).toBeNull();
    expect(sync.pushFailures).toBe(1);
    expect((await d.row()).uploadError).toBe('Account changed');
  });

  it.each([
    { upgraded: true, outcome: 'dropped and the service copy pulled' },
    { upgraded: false, outcome: 'blocked with the refusal' },
  ])('a mutation conflict on an entry with upgraded=$upgraded is $outcome', async ({ upgraded }) => {
    const d = await open();
    const target = await taskId(d, 'Call Ana');
    await queueQuietly(d, () => runAction(d.rowId, { kind: 'rename', taskId: target, titles: ['Call Ana today'] }));
    await queueQuietly(d, () => runAction(d.rowId, { kind: 'capture', titles: ['After'] }));
    const [rename] = await d.outbox();
    if (upgraded) await offlineDb.outbox.update(rename!.id, { upgraded: true });
    d.service.control.fail({
      method: 'POST',
      path: '/api/workspace/*',
      status: 409,
      code: 'MUTATION_CONFLICT',
      message: 'That task changed.',
    });

    await pushOutbox();
    await settle();
    if (upgraded) {
      expect(d.sent.map((r) => `${r.method} ${r.status}`)).toEqual(['POST 409', 'GET 204', 'POST 200']);
      expect(titles(d.server())).toEqual(['Write report', 'Call Ana', 'After']);
      await expectInStep(d);
    } else {
      const [blocked, waiting] = await d.outbox();
      expect(blocked).toMatchObject({
        id: rename!.id,
        state: 'blocked',
        error: 'That task changed.',
        errorCode: 'MUTATION_CONFLICT',
      });
      expect(waiting).toMatchObject({ state: 'pending' });
      expect(d.sent.map((r) => `${r.method} ${r.status}`)).toEqual(['POST 409']);
      expect(titles((await d.row()).local)).toEqual(['Write report', 'Call Ana today', 'After']);
    }
  });

  it('a time-out is a failed run that keeps the frozen request for the next one', async () => {
    const d = await open();
    vi.useFakeTimers(FAKE_TIMERS);
    d.service.control.fail({ method: 'POST', path: '/api/workspace/*', hang: true });
    await runAction(d.rowId, { kind: 'capture', titles: ['Slow'] });
    await turns();
    expect(sync.pushRunning).toBe(true);
    await vi.advanceTimersByTimeAsync(15_000);
    await settle();
    expect(sync.pushRunning).toBe(false);
    expect(sync.pushFailures).toBe(1);
    expect((await d.outbox())[0]).toMatchObject({ state: 'sending' });
    expect((await d.row()).uploadError).toBe('The operation timed out.');
    await vi.advanceTimersByTimeAsync(2400);
    await settle();
    expect(d.posts().map((r) => r.body)).toEqual([d.posts()[0]!.body, d.posts()[0]!.body]);
    await expectInStep(d);
  });

  it('a failure that is not an error object is recorded as "Could not upload"', async () => {
    const d = await open();
    const realFetch = globalThis.fetch;
    vi.stubGlobal('fetch', async (input: RequestInfo | URL, init?: RequestInit) => {
      if (init?.method === 'POST') throw 'socket closed';
      return realFetch(input, init);
    });
    await runAction(d.rowId, { kind: 'capture', titles: ['Three'] });
    await settle();
    vi.unstubAllGlobals();
    expect((await d.row()).uploadError).toBe('Could not upload');
  });
});

describe('what a push run leaves alone', () => {
  it('sends nothing while an account deletion is pending', async () => {
    const d = await open();
    await offlineDb.settings.update(SESSION_ID, { deletion: { accountId: d.userId, receipt: 'r', status: 'pending' } });
    await runAction(d.rowId, { kind: 'capture', titles: ['Three'] });
    await settle();
    expect(d.sent).toEqual([]);
    expect((await d.outbox())[0]).toMatchObject({ state: 'pending', request: null });
  });

  it('never sends the guest row or a locked account row', async () => {
    const d = await open();
    await queueQuietly(d, () => runAction(d.rowId, { kind: 'capture', titles: ['Three'] }));
    await offlineDb.workspaces.update(d.rowId, { locked: true });
    await pushOutbox();
    await settle();
    expect(d.sent).toEqual([]);
  });

  it('archives the combined guest copy once the account queue is empty', async () => {
    const d = await open();
    const source = `import-source:${crypto.randomUUID()}`;
    const row = await d.row();
    await offlineDb.workspaces.put({ ...row, id: source, accountId: null, locked: true, transferFrom: d.rowId });
    await offlineDb.workspaces.update(d.rowId, { transferFrom: source });
    await runAction(d.rowId, { kind: 'capture', titles: ['From the guest'] });
    await settle();
    const archived = await offlineDb.workspaces.get(source);
    expect(archived).toMatchObject({ archived: true, locked: true });
    expect(archived).not.toHaveProperty('transferFrom');
    expect(await d.row()).not.toHaveProperty('transferFrom');
    await expectInStep(d);
  });
});

describe('focus conflicts on a shared pass', () => {
  async function sharedStart(d: Device) {
    d.service.control.fail({
      method: 'POST',
      path: '/api/workspace/*',
      status: 409,
      code: 'FOCUS_CONFLICT',
      message: 'Focus changed on another device.',
    });
    await runAction(d.rowId, { kind: 'start' });
    await settle();
  }

  it('without focus recovery the step is blocked and the row rebased', async () => {
    const d = await open({ focusSyncVersion: 1 });
    await sharedStart(d);
    const [entry] = await d.outbox();
    expect(entry).toMatchObject({
      state: 'blocked',
      errorCode: 'FOCUS_CONFLICT',
      action: { kind: 'start', sharedPass: true },
    });
    // The rebase shows a refused shared step through its effect only: a start has none.
    const row = await d.row();
    expect(row.local.pass).toBeNull();
    expect(records(row.base)).toEqual(records(d.server()));
  });

  it('with focus recovery the refused entry is handed over and the account pulled', async () => {
    const d = await open({ focusSyncVersion: 1 });
    const marked: (string | undefined)[] = [];
    const recovery: FocusRecovery = {
      async markFocusRecovery(row, refused) {
        marked.push(refused);
        // Giving the step up entirely stands in for turning it into its effect.
        if (refused) await offlineDb.outbox.delete(refused);
        void row;
      },
      nextOutboxEntry: async (row) => (await outboxOf(row.id))[0],
      serverShowsEffect: () => true,
    };
    installFocusRecovery(recovery);
    await sharedStart(d);
    expect(marked).toEqual([undefined, expect.any(String)]);
    expect(d.sent.map((r) => `${r.method} ${r.status}`)).toEqual(['POST 409', 'GET 204']);
    expect(await d.outbox()).toEqual([]);
    expect(sync.pushFailures).toBe(0);
  });

  it('blocks a recovered effect the service reply does not show', async () => {
    const d = await open();
    installFocusRecovery({
      markFocusRecovery: async () => undefined,
      nextOutboxEntry: async (row) => (await outboxOf(row.id))[0],
      serverShowsEffect: () => false,
    });
    await queueQuietly(d, () => runAction(d.rowId, { kind: 'capture', titles: ['Recovered'] }));
    const [entry] = await d.outbox();
    await offlineDb.outbox.update(entry!.id, { recoveredEffect: true });
    await pushOutbox();
    await settle();
    expect((await d.outbox())[0]).toMatchObject({
      state: 'blocked',
      errorCode: 'RECOVERY_NOT_ACKNOWLEDGED',
      error: RECOVERY_NOT_ACKNOWLEDGED_MESSAGE,
    });
  });
});
