// The continuity loop on fake timers, against the in-process service: what each tick and each
// page event starts, in a visible page, a hidden browser tab and a hidden desktop window.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { offlineDb } from './db';
import {
  ACCOUNT_DELETED_EVENT,
  CONTINUITY_REFRESHED_EVENT,
  SESSION_EXPIRED_EVENT,
  startContinuityLoop,
  type ContinuityHost,
  type SessionSteps,
} from './continuity';
import { runAction } from './pipeline';
import { sessionDevice, type SessionDevice } from './sessionCheck.testkit';
import { resetSyncState, sync } from './syncState';
import { settle, signedInDevice, titles, type Device } from './syncTestkit';
import { accountRowId, SESSION_ID } from './types';

// Immediates stay real: the in-memory database and service answer on them.
const FAKE_TIMERS: Parameters<typeof vi.useFakeTimers>[0] = {
  toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'],
};

let stop: (() => void) | undefined;
let device: { stop(): void } | undefined;

afterEach(() => {
  stop?.();
  stop = undefined;
  device?.stop();
  device = undefined;
  delete (globalThis as { window?: unknown }).window;
  resetSyncState();
  vi.useRealTimers();
});

/** A page as the loop sees it: a window and a document to send events to, visibility and shell. */
function page(options: { hidden?: boolean; desktop?: boolean } = {}) {
  const state = { hidden: options.hidden ?? false };
  const win = new EventTarget();
  const doc = new EventTarget();
  const refreshed: number[] = [];
  win.addEventListener(CONTINUITY_REFRESHED_EVENT, () => refreshed.push(Date.now()));
  const host: ContinuityHost = {
    window: win,
    document: doc,
    hidden: () => state.hidden,
    desktop: () => options.desktop ?? 'quorvDesktop' in globalThis,
  };
  return {
    host,
    refreshed,
    setHidden(hidden: boolean) {
      state.hidden = hidden;
      doc.dispatchEvent(new Event('visibilitychange'));
    },
    send(event: Event) {
      win.dispatchEvent(event);
    },
  };
}

/** Session steps that only count; the real ones are driven at the end of this file. */
function countingSession() {
  const calls = { checks: 0, purged: [] as string[] };
  const steps: SessionSteps = {
    checkSession: async () => {
      calls.checks += 1;
    },
    purgeAccount: async (account) => {
      calls.purged.push(account);
    },
  };
  return { steps, calls };
}

async function openDevice(options: Parameters<typeof signedInDevice>[0] = {}): Promise<Device> {
  const d = await signedInDevice(options);
  device = d;
  await runAction(d.rowId, { kind: 'setup', timezone: 'UTC', titles: ['Write report'] });
  await settle();
  d.sent.length = 0;
  return d;
}

/** Queues a change without starting its upload (as if made while nothing was synced). */
async function queueQuietly(d: Device, title: string): Promise<void> {
  sync.syncAccountId = null;
  await runAction(d.rowId, { kind: 'capture', titles: [title] });
  await settle();
  sync.syncAccountId = d.userId;
}

/**
 * Moves the clock in steps of at most a second and lets the started work finish after each, so
 * database and service work takes no time on the fake clock (as it takes next to none in life).
 */
async function advance(ms: number): Promise<void> {
  for (let left = ms; left > 0; left -= 1_000) {
    await vi.advanceTimersByTimeAsync(Math.min(left, 1_000));
    await settle();
  }
  if (ms === 0) {
    await vi.advanceTimersByTimeAsync(0);
    await settle();
  }
}

const trail = (d: Device) => d.sent.map((r) => `${r.method} ${r.path} ${r.status}`);

async function scheduleFor(d: Device, firstDate: string, title = 'Water plants'): Promise<void> {
  await runAction(d.rowId, {
    kind: 'schedule-save',
    schedule: { id: crypto.randomUUID(), title, rule: { frequency: 'day', interval: 1, firstDate } },
  });
  await settle();
  d.sent.length = 0;
}

describe('timers', () => {
  it('at once releases due items and checks the session, then tells the routing', async () => {
    vi.useFakeTimers(FAKE_TIMERS);
    vi.setSystemTime('2026-03-02T09:00:00.000Z');
    const d = await openDevice();
    await scheduleFor(d, '2026-03-02');
    const p = page();
    const { steps, calls } = countingSession();
    stop = startContinuityLoop({ session: steps, host: p.host });
    await settle();
    expect(calls.checks).toBe(1);
    expect(p.refreshed).toHaveLength(1);
    // The landed occurrence is queued, and the queue's live count uploads it.
    expect(titles(d.server())).toEqual(['Write report', 'Water plants']);
    expect(await d.outbox()).toEqual([]);
  });

  it('pulls every 15 s and, every 5 s, uploads what waits; both count from the start', async () => {
    vi.useFakeTimers(FAKE_TIMERS);
    const d = await openDevice();
    const p = page();
    stop = startContinuityLoop({ session: countingSession().steps, host: p.host });
    await settle();
    d.service.control.applyAsOtherDevice(d.userId, { kind: 'capture', titles: ['From the phone'] });
    // A failure wait that ends before the first tick, with no retry armed: the tick uploads.
    sync.backoffUntil = Date.now() + 3_000;
    await queueQuietly(d, 'Waiting here');
    await advance(0);
    expect(d.sent).toEqual([]);

    await advance(4_999);
    expect(d.sent).toEqual([]);
    await advance(1);
    expect(trail(d)).toEqual(['POST /api/workspace/sync/actions 200']);

    d.sent.length = 0;
    await advance(9_999);
    expect(d.sent).toEqual([]);
    await advance(1);
    expect(trail(d)).toEqual(['GET /api/workspace/changes 204']);
    // The phone's task came with the upload's acknowledgement already.
    expect(titles((await d.row()).local)).toEqual(['Write report', 'From the phone', 'Waiting here']);
  });

  it('with the desktop window hidden, due schedules still land and are uploaded', async () => {
    vi.useFakeTimers(FAKE_TIMERS);
    vi.setSystemTime('2026-03-02T23:59:58.000Z');
    const d = await openDevice({ desktop: true });
    await scheduleFor(d, '2026-03-03');
    const p = page({ hidden: true });
    stop = startContinuityLoop({ session: countingSession().steps, host: p.host });
    await settle();
    expect(titles(d.server())).toEqual(['Write report']);

    await advance(5_000);
    expect(titles(d.server())).toEqual(['Write report', 'Water plants']);
    expect(titles((await d.row()).local)).toEqual(['Write report', 'Water plants']);
  });

  it('in a hidden browser tab nothing runs until the tab is shown, which catches up in full', async () => {
    vi.useFakeTimers(FAKE_TIMERS);
    vi.setSystemTime('2026-03-02T23:59:58.000Z');
    const d = await openDevice();
    await scheduleFor(d, '2026-03-03');
    const p = page({ hidden: true });
    const { steps, calls } = countingSession();
    stop = startContinuityLoop({ session: steps, host: p.host });
    await settle();
    d.service.control.applyAsOtherDevice(d.userId, { kind: 'capture', titles: ['From the phone'] });
    await queueQuietly(d, 'Waiting here');
    sync.backoffUntil = Date.now() + 600_000;

    await advance(60_000);
    expect(d.sent).toEqual([]);
    expect(titles((await d.row()).local)).toEqual(['Write report', 'Waiting here']);
    expect(calls.checks).toBe(1);

    p.setHidden(false);
    await settle();
    expect(sync.backoffUntil).toBe(0);
    const local = titles((await d.row()).local);
    expect(local).toEqual(expect.arrayContaining(['From the phone', 'Waiting here', 'Water plants']));
    expect(titles(d.server())).toEqual(expect.arrayContaining(['Waiting here', 'Water plants']));
    expect(await d.outbox()).toEqual([]);
    expect(calls.checks).toBe(2);
    expect(p.refreshed).toHaveLength(2);
  });

  it('while nothing is synced, polls the session every 15 s instead', async () => {
    vi.useFakeTimers(FAKE_TIMERS);
    const d = await openDevice();
    sync.syncAccountId = null;
    const p = page();
    const { steps, calls } = countingSession();
    const started = Date.now();
    stop = startContinuityLoop({ session: steps, host: p.host });
    await settle();
    await advance(45_000);
    expect(calls.checks).toBe(4);
    expect(p.refreshed.map((at) => at - started)).toEqual([0, 15_000, 30_000, 45_000]);
    expect(d.sent).toEqual([]);
  });
});

describe('page events', () => {
  it.each([
    { name: 'coming back online', fire: (p: ReturnType<typeof page>) => p.send(new Event('online')) },
    { name: 'the window regaining focus', fire: (p: ReturnType<typeof page>) => p.send(new Event('focus')) },
    { name: 'the page becoming visible', fire: (p: ReturnType<typeof page>) => p.setHidden(false) },
  ])('$name clears the failure wait, not the service’s Retry-After', async ({ fire }) => {
    vi.useFakeTimers(FAKE_TIMERS);
    const d = await openDevice();
    const p = page();
    const { steps, calls } = countingSession();
    stop = startContinuityLoop({ session: steps, host: p.host });
    await settle();
    await queueQuietly(d, 'Waiting here');
    const now = Date.now();
    sync.backoffUntil = now + 60_000;
    sync.retryAfterUntil = now + 30_000;

    fire(p);
    await settle();
    expect(sync.backoffUntil).toBe(0);
    expect(sync.retryAfterUntil).toBe(now + 30_000);
    expect(d.posts()).toEqual([]);
    expect(calls.checks).toBe(2);
    expect(p.refreshed).toHaveLength(2);

    // Without the service's wait the same event uploads at once (and pulls beside it).
    sync.retryAfterUntil = 0;
    sync.backoffUntil = Date.now() + 60_000;
    d.sent.length = 0;
    fire(p);
    await settle();
    expect(trail(d).sort()).toEqual(['GET /api/workspace/changes 204', 'POST /api/workspace/sync/actions 200']);
    expect(await d.outbox()).toEqual([]);
  });

  it('a page hidden again does not catch up', async () => {
    vi.useFakeTimers(FAKE_TIMERS);
    await openDevice();
    const p = page();
    const { steps, calls } = countingSession();
    stop = startContinuityLoop({ session: steps, host: p.host });
    await settle();
    p.setHidden(true);
    await settle();
    expect(calls.checks).toBe(1);
  });

  it('a 401 anywhere stops syncing and asks for a sign-in; the session is then polled', async () => {
    vi.useFakeTimers(FAKE_TIMERS);
    const d = await openDevice();
    const p = page();
    // The API client tells the page's window about a 401.
    (globalThis as { window?: EventTarget }).window = p.host.window;
    const { steps, calls } = countingSession();
    stop = startContinuityLoop({ session: steps, host: p.host });
    await settle();
    d.service.control.expireSessions(d.userId);

    await advance(15_000);
    expect(trail(d)).toEqual(['GET /api/workspace/changes 401']);
    expect(sync.syncAccountId).toBeNull();
    expect((await offlineDb.settings.get(SESSION_ID))?.needsSignin).toBe(true);
    // The next 5-second tick finds nothing synced and polls the session.
    await advance(5_000);
    expect(calls.checks).toBe(2);

    // From then on the session is polled every 15 s, and nothing is pulled any more.
    await advance(30_000);
    expect(calls.checks).toBe(4);
    expect(trail(d)).toEqual(['GET /api/workspace/changes 401']);
  });

  it.each([
    { detail: 'u-gone', purged: ['u-gone'] },
    { detail: '', purged: [] },
    { detail: undefined, purged: [] },
    { detail: 42, purged: [] },
  ])('"account-deleted" with $detail purges $purged', async ({ detail, purged }) => {
    vi.useFakeTimers(FAKE_TIMERS);
    await openDevice();
    const p = page();
    const { steps, calls } = countingSession();
    stop = startContinuityLoop({ session: steps, host: p.host });
    await settle();
    p.send(new CustomEvent(ACCOUNT_DELETED_EVENT, { detail }));
    await settle();
    expect(calls.purged).toEqual(purged);
  });
});

describe('stopping', () => {
  it('ends the timers, the listeners, the live queue count and the push retry', async () => {
    vi.useFakeTimers(FAKE_TIMERS);
    const d = await openDevice();
    const p = page();
    const { steps, calls } = countingSession();
    stop = startContinuityLoop({ session: steps, host: p.host });
    await settle();
    let retried = false;
    sync.pushTimer = setTimeout(() => {
      retried = true;
    }, 1_000);
    stop();
    stop = undefined;
    expect(sync.pushTimer).toBeUndefined();

    // A change that reaches the queue without its own upload stays put.
    await queueQuietly(d, 'Waiting here');
    await offlineDb.outbox.update((await d.outbox())[0]!.id, { enqueuedAt: Date.now() });
    for (const event of ['online', 'focus', SESSION_EXPIRED_EVENT]) p.send(new Event(event));
    p.setHidden(false);
    await advance(60_000);
    expect(retried).toBe(false);
    expect(d.sent).toEqual([]);
    expect(calls.checks).toBe(1);
    expect(p.refreshed).toHaveLength(1);
    expect(sync.syncAccountId).toBe(d.userId);
    expect((await offlineDb.settings.get(SESSION_ID))?.needsSignin).toBeUndefined();
  });

  it('a change queued while the loop runs is uploaded by the live count', async () => {
    vi.useFakeTimers(FAKE_TIMERS);
    const d = await openDevice();
    const p = page();
    stop = startContinuityLoop({ session: countingSession().steps, host: p.host });
    await settle();
    await queueQuietly(d, 'Waiting here');
    // Syncing resumes (a session check): the next change of the queue starts the upload.
    await offlineDb.outbox.update((await d.outbox())[0]!.id, { enqueuedAt: Date.now() });
    await advance(0);
    expect(trail(d)).toEqual(['POST /api/workspace/sync/actions 200']);
  });
});

describe('with the real session check', () => {
  it('a guest asks every 15 s and picks up a session that began elsewhere', async () => {
    vi.useFakeTimers(FAKE_TIMERS);
    const d: SessionDevice = await sessionDevice();
    device = d;
    const p = page();
    stop = startContinuityLoop({ host: p.host });
    await settle();
    expect(d.trail()).toEqual(['GET /auth/session 401']);
    await advance(15_000);
    expect(d.trail()).toEqual(['GET /auth/session 401', 'GET /auth/session 401']);
    expect((await d.record()).needsSignin).toBe(false);

    // A sign-in finished in another tab of the browser.
    const ana = d.createUser('Ana');
    d.openSession(ana);
    await advance(15_000);
    expect(sync.syncAccountId).toBe(ana);
    expect((await d.record()).active).toBe(accountRowId(ana));
    expect(p.refreshed).toHaveLength(3);

    // Synced now: the loop pulls instead of polling the session.
    d.sent.length = 0;
    await advance(15_000);
    expect(d.trail().filter((line) => line.includes('/auth/session'))).toEqual([]);
    expect(d.trail()).toContain('GET /api/workspace/changes 204');
  });
});
