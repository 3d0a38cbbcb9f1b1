// Push and pull against the in-process service: each scenario ends with the outbox and both
// copies of the row compared with what the service stores.
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { FaultHandle } from '../../../dev-service/src/index';
import { discardBlockedChange, retryBlockedChange, runAction } from './pipeline';
import { refreshWorkspace, pullWorkspace } from './pull';
import { pushOutbox } from './push';
import { resetSyncState, sync } from './syncState';
import { nextSessionGeneration } from './session';
import { countTitle, expectInStep, records, settle, signedInDevice, titles, turns, type Device } from './syncTestkit';

let device: Device | undefined;

afterEach(() => {
  device?.stop();
  device = undefined;
  resetSyncState();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

// Immediates stay real: the in-memory database answers on them.
const FAKE_TIMERS: Parameters<typeof vi.useFakeTimers>[0] = {
  toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'],
};

async function open(options: Parameters<typeof signedInDevice>[0] = {}): Promise<Device> {
  device = await signedInDevice(options);
  await runAction(device.rowId, { kind: 'setup', timezone: 'UTC', titles: ['Write report', 'Call Ana', 'Buy stamps'] });
  await settle();
  await expectInStep(device);
  device.sent.length = 0;
  return device;
}

/** Drops every service call, as a device without a network sees it. */
function offline(d: Device): FaultHandle {
  return d.service.control.fail({ path: '/*', drop: true, times: Infinity });
}

/** The network is back: the continuity loop clears the failure wait (not a Retry-After). */
function online(fault: FaultHandle): void {
  fault.cancel();
  sync.backoffUntil = 0;
}

const taskId = async (d: Device, title: string): Promise<string> =>
  (await d.row()).local.tasks.find((task) => task.title === title)!.id;

const trail = (d: Device) => d.sent.map((r) => `${r.method} ${r.path} ${r.status}`);

describe('push scenarios', () => {
  it('queued offline, the first send meets a revision conflict: pull, rebase, resend, each applied once', async () => {
    const d = await open({ protocol: 'full' });
    const net = offline(d);
    await runAction(d.rowId, { kind: 'rename', taskId: await taskId(d, 'Write report'), titles: ['Write the report'] });
    await runAction(d.rowId, { kind: 'capture', titles: ['Post letters'] });
    await settle();
    const queued = await d.outbox();
    expect(queued.map((e) => [e.action.kind, e.state])).toEqual([
      ['rename', 'sending'],
      ['capture', 'pending'],
    ]);
    expect((await d.row()).uploadError).toBe('fetch failed');

    d.service.control.applyAsOtherDevice(d.userId, { kind: 'capture', titles: ['From the phone'] });
    online(net);
    d.sent.length = 0;
    await pushOutbox();
    await settle();

    expect(trail(d)).toEqual([
      'POST /api/workspace/actions 409',
      'GET /api/workspace 200',
      'POST /api/workspace/actions 200',
      'POST /api/workspace/actions 200',
    ]);
    // The resend was frozen again against the pulled revision.
    const revisions = d.posts().map((r) => JSON.parse(r.body).revision as number);
    expect(revisions[1]).toBe(revisions[0]! + 1);
    const server = d.server();
    expect(titles(server)).toEqual(['Write the report', 'Call Ana', 'Buy stamps', 'From the phone', 'Post letters']);
    for (const title of ['Write the report', 'Post letters', 'From the phone'])
      expect(countTitle(server, title)).toBe(1);
    for (const entry of queued) expect(d.service.control.workspace(d.userId).wasApplied(entry.id)).toBe(true);
    expect((await d.row()).uploadError).toBeUndefined();
    await expectInStep(d);
  });

  it.each([
    { conflicts: 5, fails: false },
    { conflicts: 6, fails: true },
  ])('$conflicts revision conflicts in a row: run fails = $fails, nothing is lost', async ({ conflicts, fails }) => {
    const d = await open();
    vi.useFakeTimers(FAKE_TIMERS);
    vi.spyOn(Math, 'random').mockReturnValue(0.5);
    d.service.control.fail({
      method: 'POST',
      path: '/api/workspace/*',
      status: 409,
      code: 'REVISION_CONFLICT',
      message: 'Stale',
      times: conflicts,
    });
    const started = Date.now();
    await runAction(d.rowId, { kind: 'capture', titles: ['Post letters'] });
    await settle();

    const posts = d.posts().length;
    const pulls = d.sent.filter((r) => r.method === 'GET').length;
    expect(pulls).toBe(Math.min(conflicts, 5));
    if (!fails) {
      expect(posts).toBe(conflicts + 1);
      expect(sync.pushFailures).toBe(0);
      await expectInStep(d);
      return;
    }
    expect(posts).toBe(6);
    expect(sync.pushFailures).toBe(1);
    expect(sync.backoffUntil).toBe(started + 2000);
    const [entry] = await d.outbox();
    expect(entry).toMatchObject({ state: 'sending', action: { kind: 'capture' } });
    expect((await d.row()).uploadError).toBe('Stale');
    expect(titles((await d.row()).local)).toContain('Post letters');

    await vi.advanceTimersByTimeAsync(1999);
    await settle();
    expect(d.posts()).toHaveLength(6);
    await vi.advanceTimersByTimeAsync(1);
    await settle();
    expect(d.posts()).toHaveLength(7);
    expect(countTitle(d.server(), 'Post letters')).toBe(1);
    expect(sync.pushFailures).toBe(0);
    await expectInStep(d);
  });

  it('a success between conflicts starts the count again', async () => {
    const d = await open();
    const net = offline(d);
    await runAction(d.rowId, { kind: 'capture', titles: ['One'] });
    await runAction(d.rowId, { kind: 'capture', titles: ['Two'] });
    await settle();
    online(net);
    d.service.control.fail({
      method: 'POST',
      path: '/api/workspace/*',
      status: 409,
      code: 'REVISION_CONFLICT',
      times: 4,
    });
    // Four conflicts on the first entry, its success, then four more on the second.
    d.afterReply = (request, status) => {
      if (request.method === 'POST' && status === 200 && d.posts().length === 5) {
        d.service.control.fail({
          method: 'POST',
          path: '/api/workspace/*',
          status: 409,
          code: 'REVISION_CONFLICT',
          times: 4,
        });
      }
    };
    d.sent.length = 0;
    await pushOutbox();
    await settle();
    expect(d.posts()).toHaveLength(10);
    expect(sync.pushFailures).toBe(0);
    await expectInStep(d);
  });

  it.each(['incremental', 'full'] as const)(
    '%s: a reply lost after the service committed is resent unchanged and applied once',
    async (protocol) => {
      const d = await open({ protocol });
      vi.useFakeTimers(FAKE_TIMERS);
      vi.spyOn(Math, 'random').mockReturnValue(0);
      d.service.control.fail({ method: 'POST', path: '/api/workspace/*', status: 502, applyThenFail: true });
      await runAction(d.rowId, { kind: 'capture', titles: ['Post letters'] });
      await settle();

      const [entry] = await d.outbox();
      expect(entry).toMatchObject({ state: 'sending' });
      expect(d.service.control.workspace(d.userId).wasApplied(entry!.id)).toBe(true);
      expect((await d.row()).base.tasks.map((t) => t.title)).not.toContain('Post letters');
      expect(sync.backoffUntil - Date.now()).toBe(1600);

      await vi.advanceTimersByTimeAsync(1600);
      await settle();
      const [first, second] = d.posts();
      expect(second?.body).toBe(first?.body);
      expect(second?.path).toBe(first?.path);
      expect(countTitle(d.server(), 'Post letters')).toBe(1);
      await expectInStep(d);
    },
  );

  it('a 429 with Retry-After 30 holds every send for 30 seconds, then drains', async () => {
    const d = await open();
    vi.useFakeTimers(FAKE_TIMERS);
    vi.spyOn(Math, 'random').mockReturnValue(0);
    d.service.control.fail({ method: 'POST', path: '/api/workspace/*', status: 429, retryAfter: 30 });
    await runAction(d.rowId, { kind: 'capture', titles: ['One'] });
    await settle();
    expect(d.posts()).toHaveLength(1);
    // The failure wait alone would be 1.6 s; the service's wait wins.
    expect(sync.backoffUntil - Date.now()).toBe(1600);
    expect(sync.retryAfterUntil - Date.now()).toBe(30_000);

    await runAction(d.rowId, { kind: 'capture', titles: ['Two'] });
    sync.backoffUntil = 0; // the window regaining focus clears only the failure wait
    await pushOutbox();
    await vi.advanceTimersByTimeAsync(29_999);
    await settle();
    expect(d.posts()).toHaveLength(1);
    expect((await d.outbox()).map((e) => e.state)).toEqual(['sending', 'pending']);

    await vi.advanceTimersByTimeAsync(1);
    await settle();
    expect(d.posts()).toHaveLength(3);
    expect(titles(d.server())).toEqual(['Write report', 'Call Ana', 'Buy stamps', 'One', 'Two']);
    await expectInStep(d);
  });
});

describe('refused changes', () => {
  async function refusedNote(d: Device) {
    d.service.control.fail({
      method: 'POST',
      path: '/api/workspace/*',
      status: 422,
      code: 'NOTE_REFUSED',
      message: 'That note cannot be saved.',
    });
    await runAction(d.rowId, { kind: 'note', taskId: await taskId(d, 'Call Ana'), note: 'Ask about Friday' });
    await runAction(d.rowId, { kind: 'capture', titles: ['Behind it'] });
    await settle();
  }

  it('blocks the entry with its message and holds later entries behind it', async () => {
    const d = await open();
    await refusedNote(d);
    const [blocked, waiting] = await d.outbox();
    expect(blocked).toMatchObject({ state: 'blocked', error: 'That note cannot be saved.', errorCode: 'NOTE_REFUSED' });
    expect(waiting).toMatchObject({ state: 'pending', request: null });
    expect(d.posts()).toHaveLength(1);
    // A refusal is not a failed run: no wait, no upload error.
    expect(sync.pushFailures).toBe(0);
    expect((await d.row()).uploadError).toBeUndefined();
    const row = await d.row();
    expect(records(row.base)).toEqual(records(d.server()));
    // The device keeps showing both changes while they wait.
    expect(row.local.tasks.find((t) => t.title === 'Call Ana')?.note).toBe('Ask about Friday');
    expect(titles(row.local)).toEqual([...titles(row.base), 'Behind it']);
  });

  it('retry sends the very same request again', async () => {
    const d = await open();
    await refusedNote(d);
    const [blocked] = await d.outbox();
    await retryBlockedChange(blocked!.id);
    await settle();
    const [refused, resent] = d.posts();
    expect(resent?.body).toBe(refused?.body);
    expect(d.server().tasks.find((t) => t.title === 'Call Ana')?.note).toBe('Ask about Friday');
    expect(countTitle(d.server(), 'Behind it')).toBe(1);
    await expectInStep(d);
  });

  it('discard drops the entry, rebuilds the local copy and sends what waited behind it', async () => {
    const d = await open();
    await refusedNote(d);
    expect((await d.row()).local.tasks.find((t) => t.title === 'Call Ana')?.note).toBe('Ask about Friday');
    const [blocked] = await d.outbox();
    await discardBlockedChange(blocked!.id);
    await settle();
    expect(d.server().tasks.find((t) => t.title === 'Call Ana')?.note).toBeUndefined();
    expect((await d.row()).local.tasks.find((t) => t.title === 'Call Ana')?.note).toBeUndefined();
    expect(countTitle(d.server(), 'Behind it')).toBe(1);
    await expectInStep(d);
  });
});

describe('sign-in ending mid-push', () => {
  it('a 401 stops syncing and keeps every queued entry', async () => {
    const d = await open();
    const net = offline(d);
    for (const title of ['One', 'Two', 'Three']) await runAction(d.rowId, { kind: 'capture', titles: [title] });
    await settle();
    online(net);
    d.afterReply = (request, status) => {
      if (request.method === 'POST' && status === 200) d.service.control.expireSessions(d.userId);
    };
    d.sent.length = 0;
    await pushOutbox();
    await settle();

    expect(trail(d)).toEqual(['POST /api/workspace/sync/actions 200', 'POST /api/workspace/sync/actions 401']);
    expect(sync.syncAccountId).toBeNull();
    expect(sync.pushFailures).toBe(0);
    const entries = await d.outbox();
    expect(entries.map((e) => [e.action.kind, e.state])).toEqual([
      ['capture', 'sending'],
      ['capture', 'pending'],
    ]);
    const row = await d.row();
    expect(records(row.base)).toEqual(records(d.server()));
    expect(titles(row.base)).toEqual(['Write report', 'Call Ana', 'Buy stamps', 'One']);
    expect(titles(row.local)).toEqual(['Write report', 'Call Ana', 'Buy stamps', 'One', 'Two', 'Three']);

    await pushOutbox();
    await settle();
    expect(d.sent).toHaveLength(2);
  });

  it('a sign-out while a request is out lets nothing of its reply land', async () => {
    const d = await open();
    const before = await d.row();
    d.afterReply = (request) => {
      if (request.method !== 'POST') return;
      nextSessionGeneration();
      sync.syncAccountId = null;
    };
    await runAction(d.rowId, { kind: 'capture', titles: ['Late'] });
    await settle();
    const row = await d.row();
    expect(row.base).toEqual(before.base);
    expect((await d.outbox()).map((e) => e.state)).toEqual(['sending']);
    expect(countTitle(d.server(), 'Late')).toBe(1);
  });
});

describe('pull scenarios', () => {
  it('pages through three pages of changes, then recovers from a cursor reset', async () => {
    const d = await open({ pageSize: 2 });
    for (const title of ['P1', 'P2', 'P3', 'P4', 'P5']) {
      d.service.control.applyAsOtherDevice(d.userId, { kind: 'capture', titles: [title] });
    }
    d.service.control.applyAsOtherDevice(d.userId, {
      kind: 'note',
      taskId: await taskId(d, 'Call Ana'),
      note: 'From the phone',
    });
    await refreshWorkspace();

    const pages = d.sent.filter((r) => r.path === '/api/workspace/changes');
    expect(pages.map((r) => r.status)).toEqual([200, 200, 200]);
    expect(new Set(pages.map((r) => r.search)).size).toBe(3);
    expect((await d.row()).protocolChecked).toBe(true);
    await expectInStep(d);

    d.service.control.resetCursors(d.userId);
    d.service.control.applyAsOtherDevice(d.userId, { kind: 'capture', titles: ['After reset'] });
    d.sent.length = 0;
    await refreshWorkspace();
    expect(trail(d)).toEqual(['GET /api/workspace/changes 409', 'GET /api/workspace 200']);
    const row = await d.row();
    expect(row.base.syncCursor).toBe(d.service.control.workspace(d.userId).cursorFor(d.server().revision));
    expect(titles(row.local)).toContain('After reset');
    await expectInStep(d);
  });

  it('takes the service copy after a cursor reset even at a lower revision', async () => {
    const d = await open();
    // The device last saw revision 40 of a service that has since been restored to an older state.
    const row = await d.row();
    await import('./db').then(({ offlineDb }) =>
      offlineDb.workspaces.put({ ...row, base: { ...row.base, revision: 40, syncCursor: 'c1.40' } }),
    );
    await refreshWorkspace();
    expect(trail(d)).toEqual(['GET /api/workspace/changes 409', 'GET /api/workspace 200']);
    expect((await d.row()).base.revision).toBe(d.server().revision);
    await expectInStep(d);
    // And the next pull asks with the new cursor instead of the dead one.
    d.sent.length = 0;
    await refreshWorkspace();
    expect(trail(d)).toEqual(['GET /api/workspace/changes 204']);
  });

  it("another device's edits arrive under local queued work", async () => {
    const d = await open();
    const net = offline(d);
    await runAction(d.rowId, {
      kind: 'rename',
      taskId: await taskId(d, 'Buy stamps'),
      titles: ['Buy stamps and envelopes'],
    });
    await runAction(d.rowId, { kind: 'capture', titles: ['Mine'] });
    await settle();
    online(net);
    d.service.control.applyAsOtherDevice(d.userId, { kind: 'capture', titles: ['Theirs'] });
    d.service.control.applyAsOtherDevice(d.userId, {
      kind: 'note',
      taskId: await taskId(d, 'Write report'),
      note: 'Phone note',
    });

    await pullWorkspace(d.userId);
    const row = await d.row();
    expect(records(row.base)).toEqual(records(d.server()));
    expect(titles(row.local)).toEqual(['Write report', 'Call Ana', 'Buy stamps and envelopes', 'Theirs', 'Mine']);
    expect(row.local.tasks[0]!.note).toBe('Phone note');
    expect((await d.outbox()).map((e) => e.action.kind)).toEqual(['rename', 'capture']);

    await pushOutbox();
    await settle();
    expect(titles(d.server())).toEqual(['Write report', 'Call Ana', 'Buy stamps and envelopes', 'Theirs', 'Mine']);
    await expectInStep(d);
  });
});

describe('steady loss', () => {
  /** A small seeded generator, so a failing run can be replayed. */
  function seeded(seed: number): () => number {
    let state = seed >>> 0;
    return () => {
      state = (state + 0x6d2b79f5) >>> 0;
      let t = state;
      t = Math.imul(t ^ (t >>> 15), t | 1);
      t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
  }

  it(
    'drains 300 queued entries under 30 % loss with short waits, each applied once',
    { timeout: 300_000 },
    async () => {
      const d = await open();
      const net = offline(d);
      for (let i = 0; i < 300; i++) await runAction(d.rowId, { kind: 'capture', titles: [`Item ${i}`] });
      await settle();
      online(net);
      const random = seeded(7);
      const kinds = [{ status: 503 }, { drop: true }, { status: 503, applyThenFail: true }];
      // Each answered upload may spoil the next one.
      d.afterReply = (request) => {
        if (request.method !== 'POST' || random() >= 0.3) return;
        d.service.control.fail({ method: 'POST', path: '/api/*', ...kinds[Math.floor(random() * kinds.length)]! });
      };
      d.service.control.fail({ method: 'POST', path: '/api/*', status: 503 });

      let runs = 0;
      let waited = 0;
      while ((await d.outbox()).length > 0 && runs < 400) {
        runs += 1;
        sync.backoffUntil = 0;
        sync.retryAfterUntil = 0;
        await pushOutbox();
        await settle();
        waited += Math.max(0, sync.backoffUntil - Date.now());
      }
      d.afterReply = undefined;

      expect(await d.outbox()).toEqual([]);
      // About 300 × 0.3 failed runs; the bound only catches a run that stops making progress.
      expect(runs).toBeLessThan(200);
      // Waits stay short while runs get entries through: with this seed 95 runs waited about
      // 300 s in all, where a count that only resets on an empty queue waited 5,500 s.
      expect(waited).toBeLessThan(10 * 60_000);
      const server = titles(d.server());
      for (let i = 0; i < 300; i++) expect(countTitle(d.server(), `Item ${i}`), `Item ${i}`).toBe(1);
      expect(server).toHaveLength(303);
      await expectInStep(d);
    },
  );
});

describe('a failed run of a session that ended', () => {
  it('leaves the wait of the new session alone', async () => {
    const d = await open();
    await runAction(d.rowId, { kind: 'capture', titles: ['Late'] });
    d.service.control.fail({ method: 'POST', path: '/api/*', status: 503, times: Infinity });
    // Signed out and in again as the same account while the upload was out.
    d.afterReply = (request) => {
      if (request.method === 'POST') nextSessionGeneration();
    };
    sync.pushFailures = 0;
    sync.backoffUntil = 0;
    await pushOutbox();
    await settle();
    expect(sync.pushFailures).toBe(0);
    expect(sync.backoffUntil).toBe(0);
  });
});

describe('crossed off on two devices', () => {
  it('a follow-up made offline lands on the crossing the other device made first', async () => {
    const d = await open();
    const net = offline(d);
    const report = await taskId(d, 'Write report');
    await runAction(d.rowId, { kind: 'cross-list', taskId: report });
    await runAction(d.rowId, { kind: 'follow-up', taskId: report, titles: ['Send report'] });
    await settle();
    d.service.control.applyAsOtherDevice(d.userId, { kind: 'cross-list', taskId: report });
    online(net);

    await pushOutbox();
    await settle();
    expect(await d.outbox()).toEqual([]);
    const server = d.server();
    const theirs = server.tasks.find((t) => t.id === report)!.attempts;
    expect(theirs).toHaveLength(1);
    expect(server.tasks.find((t) => t.title === 'Send report')?.origin).toEqual({
      taskId: report,
      attemptId: theirs[0]!.id,
    });
    await expectInStep(d);
  });
});

describe('on the desktop, through the shell', () => {
  it('a 429 with Retry-After passes through the shell and holds the push, then drains', async () => {
    const d = await open({ desktop: true });
    vi.useFakeTimers(FAKE_TIMERS);
    vi.spyOn(Math, 'random').mockReturnValue(0);
    d.service.control.fail({ method: 'POST', path: '/api/workspace/*', status: 429, retryAfter: 30 });
    await runAction(d.rowId, { kind: 'capture', titles: ['One'] });
    await settle();
    expect(sync.retryAfterUntil - Date.now()).toBe(30_000);
    await vi.advanceTimersByTimeAsync(29_999);
    await settle();
    expect(d.posts()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    await settle();
    expect(d.posts().map((r) => r.status)).toEqual([429, 200]);
    await expectInStep(d);
  });

  it('a time-out cancels the native request; the next run resends it unchanged', async () => {
    const d = await open({ desktop: true });
    vi.useFakeTimers(FAKE_TIMERS);
    vi.spyOn(Math, 'random').mockReturnValue(0);
    d.service.control.fail({ method: 'POST', path: '/api/workspace/*', hang: true });
    await runAction(d.rowId, { kind: 'capture', titles: ['Slow'] });
    await turns();
    expect(d.shell!.inFlightCount).toBe(1);
    await vi.advanceTimersByTimeAsync(15_000);
    await settle();
    expect(d.shell!.inFlightCount).toBe(0);
    expect((await d.row()).uploadError).toBe('Request cancelled');
    expect((await d.outbox())[0]).toMatchObject({ state: 'sending' });

    await vi.advanceTimersByTimeAsync(1600);
    await settle();
    const [first, second] = d.posts();
    expect(second?.body).toBe(first?.body);
    expect(countTitle(d.server(), 'Slow')).toBe(1);
    await expectInStep(d);
  });

  it('queued while the network is down, uploaded once it is back', async () => {
    const d = await open({ desktop: true });
    const net = offline(d);
    await runAction(d.rowId, { kind: 'capture', titles: ['Offline one'] });
    await runAction(d.rowId, { kind: 'capture', titles: ['Offline two'] });
    await settle();
    expect((await d.row()).uploadError).toBe('Network request failed');
    expect((await d.outbox()).map((e) => e.state)).toEqual(['sending', 'pending']);
    online(net);
    await pushOutbox();
    await settle();
    expect(titles(d.server())).toEqual(['Write report', 'Call Ana', 'Buy stamps', 'Offline one', 'Offline two']);
    expect((await d.row()).uploadError).toBeUndefined();
    await expectInStep(d);
  });
});
