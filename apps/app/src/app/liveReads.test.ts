import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import 'fake-indexeddb/auto';
import { liveQuery, type DBCore, type DBCoreTransaction, type Middleware } from 'dexie';
import { ensureLocalRows, offlineDb, pushOutbox, resetSyncState, runAction, sync, type OutboxEntry } from '@/store';
import { settle, signedInDevice, type Device } from '@/store/syncTestkit';
import { accountDocument, resetDatabase, seedAccountRow } from '@/store/testing/fixtures';
import { loadGuestSummary, loadShellQuery } from './account-shell/status';
import { loadCaptureContext } from './desktop/useCapture';
import { loadWorkspaceView } from './workspace/view';

// What the page's live queries ask the database for: requests of the read-only transactions
// over the session, the rows and the queue (the push reads and writes in its own), per table and
// kind, below the layers that split workspace rows, and how many queue entries they hand back.
const asked: Record<string, number> = {};
const readOnly = new WeakSet<object>();
const name = 'CountPageReads';
const counting: Middleware<DBCore> = {
  stack: 'dbcore',
  name,
  level: 5,
  create: (down) => ({
    ...down,
    transaction(stores, mode, options) {
      const trans = down.transaction(stores, mode, options);
      if (mode === 'readonly' && stores.includes('settings') && stores.includes('outbox')) readOnly.add(trans);
      return trans;
    },
    table(wanted) {
      const below = down.table(wanted);
      const note = (trans: DBCoreTransaction, kind: string, entries = 0) => {
        if (!readOnly.has(trans)) return;
        asked[`${wanted} ${kind}`] = (asked[`${wanted} ${kind}`] ?? 0) + 1;
        if (wanted === 'outbox') asked['outbox entries'] = (asked['outbox entries'] ?? 0) + entries;
      };
      return {
        ...below,
        get: (req) => (note(req.trans, 'get'), below.get(req)),
        getMany: (req) => (note(req.trans, 'getMany'), below.getMany(req)),
        count: (req) => (note(req.trans, 'count'), below.count(req)),
        query: (req) =>
          below.query(req).then((answer) => {
            note(req.trans, 'query', req.values ? answer.result.length : 0);
            return answer;
          }),
      };
    },
  }),
};

const loaders = {
  shell: loadShellQuery,
  guest: loadGuestSummary,
  view: loadWorkspaceView,
  capture: loadCaptureContext,
};
type Runs = Record<keyof typeof loaders, number>;

describe("the page's live queries while the queue drains", () => {
  let device: Device | undefined;
  const stops: (() => void)[] = [];

  beforeEach(() => {
    offlineDb.close();
    offlineDb.use(counting);
  });

  afterEach(async () => {
    stops.splice(0).forEach((stop) => stop());
    device?.stop();
    device = undefined;
    resetSyncState();
    offlineDb.close();
    offlineDb.unuse({ stack: 'dbcore', name });
    await offlineDb.open();
  });

  /** Follows every loader the shell's page follows, counting how often each one runs and answers. */
  function follow(): { runs: Runs; answers: Runs; shown: Set<string> } {
    const runs: Runs = { shell: 0, guest: 0, view: 0, capture: 0 };
    const answers: Runs = { ...runs };
    const shown = new Set<string>();
    for (const [key, load] of Object.entries(loaders) as [keyof Runs, () => Promise<unknown>][]) {
      const subscription = liveQuery(() => {
        runs[key] += 1;
        return load();
      }).subscribe({
        next: (answer) => {
          answers[key] += 1;
          if (key === 'shell') shown.add(JSON.stringify(answer));
        },
      });
      stops.push(() => subscription.unsubscribe());
    }
    return { runs, answers, shown };
  }

  it('read a few fields of the session and the row, and the queue only by its head, as acknowledgements land', async () => {
    const d = (device = await signedInDevice());
    await runAction(d.rowId, { kind: 'setup', timezone: 'UTC', titles: ['Plan the week', 'Call the bank'] });
    await settle();
    sync.syncAccountId = null;
    for (let i = 0; i < 6; i++) await runAction(d.rowId, { kind: 'capture', titles: [`Captured ${i}`] });
    const { runs, answers, shown } = follow();
    await vi.waitFor(() => expect(Object.values(answers)).not.toContain(0));
    await settle();
    sync.syncAccountId = d.userId;
    for (const key of Object.keys(asked)) delete asked[key];
    Object.assign(runs, { shell: 0, guest: 0, view: 0, capture: 0 });
    shown.clear();

    await pushOutbox();
    await settle();
    expect(await d.outbox()).toEqual([]);

    // Each run: the session and the row in one read; the shell also reads the queue's head. No
    // confirmed copy, no whole queue.
    const pageRuns = runs.shell + runs.view + runs.capture;
    expect(asked).toEqual({
      'settings get': pageRuns,
      'workspaces get': pageRuns,
      'outbox query': runs.shell,
      'outbox entries': expect.any(Number) as number,
    });
    expect(asked['outbox entries']).toBeLessThanOrEqual(runs.shell);
    // An acknowledgement writes the queue and the confirmed copy, not the row's record: the view
    // and the capture context read again only after the one rebuild at the run's end.
    expect(runs).toMatchObject({ view: 1, capture: 1 });
    // The shell reads again after every commit that takes entries off, and the drain takes
    // several off in one: fewer runs than entries, more than the one at the end.
    expect(runs.shell).toBeGreaterThan(1);
    expect(runs.shell).toBeLessThan(6);
    // The shell's answer stays the same while entries go (so the bar does not render again for
    // each): one while the queue holds something, and the empty queue and the time of the sync.
    expect(shown.size).toBeLessThanOrEqual(3);
    // The guest row is not written by the account's drain, so its query never runs again.
    expect(runs.guest).toBe(0);
  });
});

describe("the account shell's reading of the queue", () => {
  const shared = { kind: 'cross', mutationId: 's', expectedPassVersion: 3 } as never;
  const entry = (id: string, order: number, extra: Partial<OutboxEntry> = {}): OutboxEntry => ({
    id,
    workspaceId: 'account:u1',
    order,
    action: { kind: 'rename', mutationId: id, revision: 1, occurredAt: '2026-03-02T10:00:00.000Z' } as never,
    request: null,
    state: 'pending',
    error: null,
    ...extra,
  });
  const conflict = { state: 'blocked', errorCode: 'FOCUS_CONFLICT', action: shared } as const;

  it.each<[string, OutboxEntry[], string | undefined]>([
    ['an empty queue', [], undefined],
    ['a head being sent', [entry('a', 1, { state: 'sending' }), entry('b', 2)], undefined],
    ['a blocked head', [entry('a', 1, { state: 'blocked' }), entry('b', 2)], 'a'],
    [
      'a refused shared-pass step at the head, the rest looked through',
      [entry('a', 1, conflict), entry('b', 2, { state: 'blocked' })],
      'b',
    ],
    ['a refused shared-pass step alone', [entry('a', 1, conflict), entry('b', 2)], undefined],
    [
      'another row’s blocked change',
      [entry('a', 1, { workspaceId: 'guest', state: 'blocked' }), entry('b', 2)],
      undefined,
    ],
  ])('%s', async (_, entries, blocked) => {
    await resetDatabase();
    await ensureLocalRows();
    await seedAccountRow('u1', accountDocument('u1'));
    await offlineDb.settings.update('session', { user: { id: 'u1', name: 'Ada' }, active: 'account:u1' });
    await offlineDb.outbox.bulkPut(entries);
    const query = await loadShellQuery();
    expect(query?.blocked?.id).toBe(blocked);
    expect(query?.pending).toBe(entries.some((e) => e.workspaceId === 'account:u1'));
    expect(query?.row).toEqual({ id: 'account:u1', accountId: 'u1' });
  });
});
