// Release of due items on the device's active workspace (the guest row: nothing is sent, and
// every landing shows up as its own queued entry).
import type { DBCoreTable } from 'dexie';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PlanningItem, WorkspaceDocument } from '@/domain';
import { startContinuityLoop } from './continuity';
import { offlineDb } from './db';
import { runAction } from './pipeline';
import { releaseDueItems } from './release';
import { ensureLocalRows, outboxOf } from './rows';
import { resetDatabase } from './testing/fixtures';
import { GUEST_ROW_ID, SESSION_ID, type OutboxEntry } from './types';

const MONDAY = '2026-03-02T09:00:00.000Z';
const WEDNESDAY = '2026-03-04T09:00:00.000Z';
const NEXT_MONDAY = '2026-03-09T09:00:00.000Z';

/** Every read the database answers, whatever the table (the middleware joins at each reopen). */
const reads = { count: 0 };
offlineDb.use({
  stack: 'dbcore',
  name: 'count-reads',
  create: (down) => ({
    ...down,
    table: (name: string): DBCoreTable => {
      const table = down.table(name);
      const counted =
        <A, R>(read: (request: A) => R) =>
        (request: A): R => {
          reads.count += 1;
          return read(request);
        };
      return {
        ...table,
        get: counted(table.get),
        getMany: counted(table.getMany),
        query: counted(table.query),
        openCursor: counted(table.openCursor),
        count: counted(table.count),
      };
    },
  }),
});

const uuid = (n: number) => `c0000000-0000-4000-8000-${String(n).padStart(12, '0')}`;

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(MONDAY);
  await resetDatabase();
  await ensureLocalRows();
  await runAction(GUEST_ROW_ID, { kind: 'setup', timezone: 'UTC', titles: ['Write report'] });
});

afterEach(() => {
  vi.useRealTimers();
});

const guest = async () => (await offlineDb.workspaces.get(GUEST_ROW_ID))!;
const titles = (doc: WorkspaceDocument) => doc.tasks.map((task) => task.title);
const kinds = (entries: OutboxEntry[]) => entries.map((entry) => entry.action.kind);

async function schedule(n: number, title: string, firstDate: string): Promise<void> {
  await runAction(GUEST_ROW_ID, {
    kind: 'schedule-save',
    schedule: { id: uuid(n), title, rule: { frequency: 'week', interval: 1, firstDate } },
  });
}

function planned(kind: PlanningItem['kind'], n: number, extra: Partial<PlanningItem> = {}): PlanningItem {
  return {
    id: uuid(n),
    kind,
    title: `${kind} ${n}`,
    status: 'active',
    version: 0,
    createdAt: MONDAY,
    position: n,
    current: 0,
    target: null,
    startDate: null,
    targetDate: null,
    parentId: null,
    releasedAt: null,
    releasedWeek: null,
    ...extra,
  };
}

/** A goal with a milestone, ready for planned actions under it. */
async function plan(): Promise<string> {
  await runAction(GUEST_ROW_ID, { kind: 'planning-save', planningItem: planned('goal', 1) });
  await runAction(GUEST_ROW_ID, {
    kind: 'planning-save',
    planningItem: planned('milestone', 2, { parentId: uuid(1) }),
  });
  return uuid(2);
}

describe('releaseDueItems', () => {
  it('lands two schedules due the same day in due order, each as its own action', async () => {
    // Saved out of id order: the release follows next date, then id.
    await schedule(8, 'Water plants', '2026-03-04');
    await schedule(3, 'Pay rent', '2026-03-04');
    await schedule(5, 'Next week', '2026-03-11');
    await releaseDueItems();
    expect(titles((await guest()).local)).toEqual(['Write report']);

    vi.setSystemTime(WEDNESDAY);
    const before = (await outboxOf(GUEST_ROW_ID)).length;
    await releaseDueItems();
    const released = (await outboxOf(GUEST_ROW_ID)).slice(before);
    expect(released.map((entry) => (entry.action as { scheduleId?: string }).scheduleId)).toEqual([uuid(3), uuid(8)]);
    expect(released.map((entry) => entry.action)).toEqual([
      expect.objectContaining({ kind: 'schedule-release', scheduleVersion: 1, occurrence: 0 }),
      expect.objectContaining({ kind: 'schedule-release', scheduleVersion: 1, occurrence: 0 }),
    ]);
    // Both arrive at the end, in the order they were released.
    expect(titles((await guest()).local)).toEqual(['Write report', 'Pay rent', 'Water plants']);

    // Landed occurrences are open: nothing is due again until they are done.
    await releaseDueItems();
    expect(await outboxOf(GUEST_ROW_ID)).toHaveLength(before + 2);
  });

  it('lands planned actions of a week that has begun, once', async () => {
    const milestone = await plan();
    await runAction(GUEST_ROW_ID, {
      kind: 'planning-save',
      planningItem: planned('action', 3, { parentId: milestone, weekDate: '2026-03-10', taskId: uuid(30) }),
    });
    expect(titles((await guest()).local)).toEqual(['Write report']);

    vi.setSystemTime(NEXT_MONDAY);
    await releaseDueItems();
    await releaseDueItems();
    const row = await guest();
    expect(titles(row.local)).toEqual(['action 3', 'Write report']);
    expect(row.local.tasks[0]).toMatchObject({ id: uuid(30), plannedActionId: uuid(3), plannedWeek: '2026-03-09' });
    expect(kinds(await outboxOf(GUEST_ROW_ID)).filter((kind) => kind === 'planning-release')).toHaveLength(1);
  });

  it('a planned action saved for the current week is on the list when its save returns', async () => {
    const milestone = await plan();
    const after = await runAction(GUEST_ROW_ID, {
      kind: 'planning-save',
      planningItem: planned('action', 4, { parentId: milestone, weekDate: '2026-03-05', taskId: uuid(40) }),
    });
    // The save's own result is the document before the release; the stored row has both.
    expect(titles(after)).toEqual(['Write report']);
    expect(titles((await guest()).local)).toEqual(['action 4', 'Write report']);
    expect(kinds(await outboxOf(GUEST_ROW_ID)).slice(-2)).toEqual(['planning-save', 'planning-release']);
  });

  it('releases planned actions before schedules when both are due', async () => {
    await schedule(6, 'Water plants', '2026-03-04');
    const milestone = await plan();
    await runAction(GUEST_ROW_ID, {
      kind: 'planning-save',
      planningItem: planned('action', 7, { parentId: milestone, weekDate: '2026-03-09', taskId: uuid(70) }),
    });
    vi.setSystemTime(NEXT_MONDAY);
    const before = (await outboxOf(GUEST_ROW_ID)).length;
    await releaseDueItems();
    expect(kinds((await outboxOf(GUEST_ROW_ID)).slice(before))).toEqual(['planning-release', 'schedule-release']);
  });

  it.each([
    {
      name: 'the workspace is not set up yet',
      prepare: async () => {
        await resetDatabase();
        await ensureLocalRows();
      },
    },
    {
      name: 'the active row is locked',
      prepare: () => offlineDb.workspaces.update(GUEST_ROW_ID, { locked: true }),
    },
    {
      name: 'the active row is missing',
      prepare: () => offlineDb.settings.update(SESSION_ID, { active: 'account:gone' }),
    },
  ])('does nothing when $name', async ({ prepare }) => {
    await schedule(9, 'Water plants', '2026-03-04').catch(() => undefined);
    await prepare();
    vi.setSystemTime(WEDNESDAY);
    const before = await offlineDb.outbox.count();
    await expect(releaseDueItems()).resolves.toBeUndefined();
    expect(await offlineDb.outbox.count()).toBe(before);
  });

  it('is single flight: a call while one runs returns at once and lands nothing twice', async () => {
    await schedule(1, 'Water plants', '2026-03-04');
    await schedule(2, 'Pay rent', '2026-03-04');
    vi.setSystemTime(WEDNESDAY);
    const before = (await outboxOf(GUEST_ROW_ID)).length;
    await Promise.all([releaseDueItems(), releaseDueItems(), releaseDueItems()]);
    expect(kinds((await outboxOf(GUEST_ROW_ID)).slice(before))).toEqual(['schedule-release', 'schedule-release']);
  });

  it.each([
    ['the first', 0, ['Write report', 'Pay rent', 'Water plants']],
    ['the second', 1, ['Write report', 'Water plants', 'Pay rent']],
  ])('a failing landing (%s due) waits for the next run without holding back the other', async (_n, failing, final) => {
    await schedule(1, 'Water plants', '2026-03-04');
    await schedule(2, 'Pay rent', '2026-03-04');
    vi.setSystemTime(WEDNESDAY);
    // The device's storage refuses one write (a full disk, say).
    let seen = 0;
    const hook = (_key: unknown, entry: OutboxEntry) => {
      if (entry.action.kind === 'schedule-release' && seen++ === failing) throw new Error('The disk is full');
    };
    offlineDb.outbox.hook('creating', hook);
    try {
      await expect(releaseDueItems()).rejects.toThrow('The disk is full');
      expect(titles((await guest()).local)).toEqual(['Write report', failing === 0 ? 'Pay rent' : 'Water plants']);
      await releaseDueItems();
    } finally {
      offlineDb.outbox.hook('creating').unsubscribe(hook);
    }
    expect(titles((await guest()).local)).toEqual(final);
  });
});

describe('releaseDueItems between days', () => {
  /** What a run read and what is on the list after it. */
  async function run(at: string): Promise<{ read: boolean; titles: string[] }> {
    vi.setSystemTime(at);
    reads.count = 0;
    await releaseDueItems();
    const read = reads.count > 0;
    return { read, titles: titles((await guest()).local) };
  }

  it("reads the row again only once the day has turned in the workspace's zone, and lands on the first run after", async () => {
    // Auckland is 13 hours ahead: its Wednesday begins on Tuesday at 11:00 UTC.
    await resetDatabase();
    await ensureLocalRows();
    await runAction(GUEST_ROW_ID, { kind: 'setup', timezone: 'Pacific/Auckland', titles: ['Write report'] });
    await schedule(1, 'Water plants', '2026-03-04');
    const steps: Array<[string, boolean, string[]]> = [
      ['2026-03-02T09:00:00.000Z', true, ['Write report']],
      ['2026-03-02T09:00:05.000Z', false, ['Write report']],
      ['2026-03-02T10:59:59.999Z', false, ['Write report']],
      // Tuesday there: a new day, nothing due yet.
      ['2026-03-02T11:00:00.000Z', true, ['Write report']],
      ['2026-03-03T10:59:59.999Z', false, ['Write report']],
      // Wednesday there, still Tuesday in UTC and on this machine.
      ['2026-03-03T11:00:00.000Z', true, ['Write report', 'Water plants']],
    ];
    const seen = [];
    for (const [at] of steps) seen.push([at, ...Object.values(await run(at))]);
    expect(seen).toEqual(steps);
  });

  it.each([
    {
      name: 'an action of this device',
      write: () => schedule(2, 'Pay rent', '2026-03-02'),
    },
    {
      name: 'a stored row replaced as a pull replaces it',
      write: async (pulled: unknown) => {
        await offlineDb.workspaces.put(pulled as Awaited<ReturnType<typeof guest>>);
      },
    },
    {
      name: 'an action committed while a run reads',
      write: async () => {
        await Promise.all([releaseDueItems(), schedule(2, 'Pay rent', '2026-03-02')]);
      },
    },
  ])('a write that brings an item due is seen by the next run: $name', async ({ write }) => {
    // The row as another device would send it: the same list with a schedule due on Monday.
    vi.setSystemTime('2026-03-01T09:00:00.000Z');
    const plain = await guest();
    await schedule(2, 'Pay rent', '2026-03-02');
    const pulled = await guest();
    await offlineDb.workspaces.put(plain);

    expect(await run(MONDAY)).toEqual({ read: true, titles: ['Write report'] });
    expect(await run(MONDAY)).toEqual({ read: false, titles: ['Write report'] });
    await write(pulled);
    expect((await run(MONDAY)).titles).toEqual(['Write report', 'Pay rent']);
  });

  it('the loop ticks without reading until the first tick after the day turns, which lands the item', async () => {
    vi.useFakeTimers({ toFake: ['Date', 'setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
    vi.setSystemTime('2026-03-03T23:59:53.000Z');
    await schedule(1, 'Water plants', '2026-03-04');
    const win = new EventTarget();
    const stop = startContinuityLoop({
      session: { checkSession: async () => undefined, purgeAccount: async () => undefined },
      host: { window: win, document: new EventTarget(), hidden: () => false, desktop: () => true },
    });
    const idle = async (ms: number) => {
      await vi.advanceTimersByTimeAsync(ms);
      for (let turn = 0; turn < 50; turn++) await new Promise<void>((resolve) => setImmediate(resolve));
    };
    try {
      await idle(0);
      reads.count = 0;
      // Ticks at 23:59:58: nothing can be due, nothing is read.
      await idle(5_000);
      expect(reads.count).toBe(0);
      expect(titles((await guest()).local)).toEqual(['Write report']);
      // The first tick of Wednesday.
      await idle(5_000);
      expect(titles((await guest()).local)).toEqual(['Write report', 'Water plants']);
      // The landing was a write: the next tick looks once more, then the ticks read nothing again.
      reads.count = 0;
      await idle(5_000);
      expect(reads.count).toBeGreaterThan(0);
      reads.count = 0;
      await idle(15_000);
      expect(reads.count).toBe(0);
      // Coming back to the window looks again.
      win.dispatchEvent(new Event('focus'));
      await idle(0);
      expect(reads.count).toBeGreaterThan(0);
    } finally {
      stop();
    }
  });
});
