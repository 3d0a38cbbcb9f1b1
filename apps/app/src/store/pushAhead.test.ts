import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import 'fake-indexeddb/auto';
import type { DBCore, Middleware } from 'dexie';
import { offlineDb } from './db';
import { runAction } from './pipeline';
import { pushOutbox, READ_AHEAD } from './push';
import { resetSyncState, sync } from './syncState';
import { countTitle, expectInStep, settle, signedInDevice, turns, type Device } from './syncTestkit';
import type { OutboxEntry } from './types';

// The drain sends each next entry as soon as the last is accepted and writes the acknowledgements
// behind the uploads. What the page and the service see, in order: each upload leaving (by
// mutation id) and each commit that took entries off the queue (by the entries it took off).
const events: string[] = [];
// The crash case: the acknowledging transaction open when an upload leaves, or else the next one
// that takes an entry off, never commits.
let acknowledging: IDBTransaction | undefined;
let crashNext = false;
// The next transaction that takes an entry off stalls there while `held`, and says it `started`.
let stalling: { held: boolean; started?: boolean } | undefined;
// Transactions that read a workspace row.
const rowReads = new Set<unknown>();
const crash = (): void => {
  if (acknowledging) acknowledging.abort();
  else crashNext = true;
};
const name = 'WatchAcknowledgements';
const watching: Middleware<DBCore> = {
  stack: 'dbcore',
  name,
  level: 5,
  create: (down) => ({
    ...down,
    table(wanted) {
      const below = down.table(wanted);
      if (wanted === 'workspaces') {
        return {
          ...below,
          get: (req) => (rowReads.add(req.trans), below.get(req)),
          getMany: (req) => (rowReads.add(req.trans), below.getMany(req)),
        };
      }
      if (wanted !== 'outbox') return below;
      return {
        ...below,
        mutate(req) {
          if (req.type === 'delete') {
            const trans = req.trans as unknown as IDBTransaction;
            acknowledging = trans;
            const ids = (req.keys as string[]).join();
            const over = () => {
              if (acknowledging === trans) acknowledging = undefined;
            };
            trans.addEventListener('complete', () => {
              over();
              events.push(`commit ${ids}`);
            });
            trans.addEventListener('abort', over);
            if (crashNext) {
              crashNext = false;
              trans.abort();
            }
            if (stalling) {
              // A slow write: the transaction stays busy with reads until let go.
              const stalled = stalling;
              stalling = undefined;
              stalled.started = true;
              const wait = (): Promise<unknown> =>
                stalled.held ? below.get({ trans: req.trans, key: '' }).then(wait) : below.mutate(req);
              return wait() as ReturnType<typeof below.mutate>;
            }
          }
          return below.mutate(req);
        },
      };
    },
  }),
};

/**
 * A read transaction on the queue kept busy until released, as the page's live queries hold the
 * queue while they run again after a commit: no write to the queue starts meanwhile.
 */
function holdQueue(): () => Promise<void> {
  let held = true;
  const reading = offlineDb.transaction('r', offlineDb.outbox, async () => {
    while (held) await offlineDb.outbox.count();
  });
  return async () => {
    held = false;
    await reading;
  };
}

describe('sending the next entry while the acknowledgement commits', () => {
  let device: Device | undefined;
  let restoreFetch: (() => void) | undefined;

  beforeEach(() => {
    events.length = 0;
    rowReads.clear();
    acknowledging = undefined;
    crashNext = false;
    stalling = undefined;
    offlineDb.close();
    offlineDb.use(watching);
  });

  afterEach(async () => {
    restoreFetch?.();
    device?.stop();
    device = undefined;
    resetSyncState();
    offlineDb.close();
    offlineDb.unuse({ stack: 'dbcore', name });
    await offlineDb.open();
  });

  /** A synced list with captures queued while nothing was synced; uploads are watched. */
  async function queueCaptures(
    count: number,
    onUpload: (mutationId: string) => void | Promise<void> = () => undefined,
  ): Promise<OutboxEntry[]> {
    const d = (device = await signedInDevice());
    await runAction(d.rowId, { kind: 'setup', timezone: 'UTC', titles: ['Plan the week'] });
    await settle();
    sync.syncAccountId = null;
    for (let i = 0; i < count; i++) await runAction(d.rowId, { kind: 'capture', titles: [`Captured ${i}`] });
    const queued = await d.outbox();
    const inner = globalThis.fetch;
    globalThis.fetch = async (input, init) => {
      if (typeof init?.body === 'string' && init.body.includes('"mutationId"')) {
        const mutationId = (JSON.parse(init.body) as { mutationId: string }).mutationId;
        events.push(`send ${mutationId}`);
        await onUpload(mutationId);
      }
      return inner(input, init);
    };
    restoreFetch = () => (globalThis.fetch = inner);
    events.length = 0;
    sync.syncAccountId = d.userId;
    return queued;
  }

  const mutationOf = (entry: OutboxEntry) => (entry.action as { mutationId: string }).mutationId;

  /**
   * The next run sends every queued entry again, in order, the first as it went out before; the
   * service recognises them all and holds each capture once.
   */
  async function expectResentOnce(ids: string[], firstTry: string): Promise<void> {
    sync.backoffUntil = 0;
    sync.pushFailures = 0;
    const posts = device!.posts().length;
    await pushOutbox();
    await settle();
    const resent = device!.posts().slice(posts);
    expect(resent.map((post) => (JSON.parse(post.body) as { mutationId: string }).mutationId)).toEqual(ids);
    expect(resent[0]!.body).toBe(firstTry);
    for (let i = 0; i < ids.length; i++) expect(countTitle(device!.server(), `Captured ${i}`)).toBe(1);
    await expectInStep(device!);
  }

  const uploads = () => events.filter((event) => event.startsWith('send '));
  const commits = () => events.filter((event) => event.startsWith('commit '));

  it('sends each next entry as soon as the last is accepted, in queue order, and writes the acknowledgements behind', async () => {
    const queued = await queueCaptures(3);
    const [a, b, c] = queued.map(mutationOf);
    await pushOutbox();
    await settle();
    // Nothing written held an upload back: every one left before the first commit.
    expect(events.slice(0, 3)).toEqual([`send ${a}`, `send ${b}`, `send ${c}`]);
    expect(commits().flatMap((commit) => commit.slice('commit '.length).split(','))).toEqual([a, b, c]);
    await expectInStep(device!);
  });

  it('reads the row in one transaction before the first upload: the one that takes the entry', async () => {
    let readsBefore = -1;
    await queueCaptures(3, () => {
      if (readsBefore < 0) readsBefore = rowReads.size;
    });
    rowReads.clear();
    await pushOutbox();
    await settle();
    expect(readsBefore).toBe(1);
    await expectInStep(device!);
  });

  /**
   * Starts the push and lets it run until `count` uploads have left, or it can go no further;
   * `paceMs`: how long each upload waits for its answer, when the service is told to wait.
   */
  async function pushWhileHeld(
    count: number,
    held: { release?: () => Promise<void> },
    paceMs = 0,
  ): Promise<{ pushing: Promise<void> }> {
    const pushing = pushOutbox();
    for (let i = 0; i < 100 + count * paceMs && uploads().length < count; i++) {
      await (paceMs ? new Promise((resolve) => setTimeout(resolve, 1)) : turns(10));
    }
    await turns();
    expect(held.release).toBeDefined();
    return { pushing };
  }

  it('sends the whole queue while the page holds it, and takes the accepted entries off in one transaction', async () => {
    const held: { release?: () => Promise<void> } = {};
    // The queue is held from the first upload on, as the live queries do after every commit.
    const queued = await queueCaptures(5, () => {
      held.release ??= holdQueue();
    });
    const ids = queued.map(mutationOf);
    const { pushing } = await pushWhileHeld(5, held);
    expect(uploads()).toEqual(ids.map((id) => `send ${id}`));
    expect(commits()).toEqual([]);

    await held.release!();
    await pushing;
    await settle();
    // All five, the last entry's with the read of what is left after it.
    expect(commits()).toEqual([`commit ${ids.join()}`]);
    expect(uploads()).toHaveLength(5);
    await expectInStep(device!);
  });

  it('reads on in the queue behind the uploads: a queue longer than one read goes out while the page holds it', async () => {
    const held: { release?: () => Promise<void> } = {};
    const count = READ_AHEAD + 6;
    let committedBefore = 0;
    // Held from a few uploads before the end of the first read of the queue.
    const queued = await queueCaptures(count, () => {
      if (uploads().length !== READ_AHEAD - 4 || held.release) return;
      committedBefore = commits().length;
      held.release = holdQueue();
    });
    const ids = queued.map(mutationOf);
    // Uploads at a pace the acknowledgements keep up with, so few wait to be written when the hold begins.
    const paceMs = 5;
    device!.service.control.fail({ method: 'POST', path: '/api/workspace/*', delayMs: paceMs, times: Infinity });
    const { pushing } = await pushWhileHeld(count, held, paceMs * 4);
    expect(uploads()).toEqual(ids.map((id) => `send ${id}`));
    // The last uploads left with nothing written meanwhile but the write under way when the hold began.
    expect(commits().length).toBeLessThanOrEqual(committedBefore + 1);

    await held.release!();
    await pushing;
    await settle();
    expect(commits().flatMap((commit) => commit.slice('commit '.length).split(','))).toEqual(ids);
    await expectInStep(device!);
  });

  /**
   * Drains five queued captures while the first acknowledgement's write is slow: the second
   * upload is answered late, so that write has begun with the first entry alone, and it stalls
   * until `answered` uploads have their answers. `onUpload` sees each upload with the ids.
   */
  async function drainPastSlowWrite(
    answered: number,
    onUpload: (ids: string[], mutationId: string) => void = () => undefined,
  ): Promise<string[]> {
    let ids: string[] = [];
    const write: { held: boolean; started?: boolean } = { held: true };
    const queued = await queueCaptures(5, async (mutationId) => {
      onUpload(ids, mutationId);
      // The second upload leaves once the first acknowledgement's write is under way, however
      // slowly the machine gets there.
      if (mutationId === ids[1]) {
        for (let i = 0; i < 5000 && !write.started; i++) await new Promise((resolve) => setTimeout(resolve, 5));
      }
    });
    ids = queued.map(mutationOf);
    stalling = write;
    const pushing = pushOutbox();
    for (let i = 0; i < 3000 && device!.posts().filter((post) => post.status !== undefined).length < answered; i++) {
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    await turns();
    write.held = false;
    await pushing;
    await settle();
    return ids;
  }

  it('reads what goes next after the last acknowledgement only, when a write is under way as the queue ends', async () => {
    const ids = await drainPastSlowWrite(5);
    expect(uploads()).toEqual(ids.map((id) => `send ${id}`));
    expect(commits()).toEqual([`commit ${ids[0]}`, `commit ${ids.slice(1).join()}`]);
    await expectInStep(device!);
  });

  it('applies every change once after a crash before the acknowledgements written behind the uploads commit', async () => {
    const held: { release?: () => Promise<void> } = {};
    const queued = await queueCaptures(5, () => {
      held.release ??= holdQueue();
    });
    const ids = queued.map(mutationOf);
    const { pushing } = await pushWhileHeld(5, held);
    const firstTry = device!.posts().find((post) => post.body.includes(ids[0]!))!.body;
    crash();
    await held.release!();
    await pushing;
    await settle();
    // Every entry is still queued: the first as it was frozen, the rest as they were queued.
    expect((await device!.outbox()).map((entry) => [entry.id, entry.state, entry.request === null])).toEqual(
      ids.map((id, i) => [id, i === 0 ? 'sending' : 'pending', i > 0]),
    );

    await expectResentOnce(ids, firstTry);
  });

  it.each([
    { refusal: 'a failure', fault: { status: 503 }, state: 'sending', failures: 1 },
    { refusal: 'a refusal', fault: { status: 422, code: 'INVALID_ACTION' }, state: 'blocked', failures: 0 },
  ])(
    'answers $refusal of an entry once the acknowledgements before it are written, and keeps the rest queued',
    async ({ fault, state, failures }) => {
      // The first acknowledgement's write is slow: it has started when the next reply and the
      // entry met by the fault arrive, and runs until the entry met has been answered.
      const ids = await drainPastSlowWrite(4, (queued, mutationId) => {
        if (mutationId === queued[2])
          device!.service.control.fail({ method: 'POST', path: '/api/workspace/*', ...fault });
      });
      // Nothing after the entry met went out.
      expect(uploads()).toEqual(ids.slice(0, 3).map((id) => `send ${id}`));
      expect(commits().flatMap((commit) => commit.slice('commit '.length).split(','))).toEqual(ids.slice(0, 2));
      const left = await device!.outbox();
      expect(left.map((entry) => [entry.id, entry.state])).toEqual([
        [ids[2], state],
        [ids[3], 'pending'],
        [ids[4], 'pending'],
      ]);
      // The entry met keeps the request it went out with, for the service to recognise it.
      const sent = device!.posts().find((post) => post.body.includes(ids[2]!))!;
      expect(left[0]!.request).toEqual(JSON.parse(sent.body));
      expect(sync.pushFailures).toBe(failures);
      expect(countTitle(device!.server(), 'Captured 1')).toBe(1);
      expect(countTitle(device!.server(), 'Captured 2')).toBe(0);
    },
  );

  it('applies every change once after a failure between the next upload and the commit that took it', async () => {
    let crashed = false;
    const queued = await queueCaptures(3, (mutationId) => {
      // The second upload leaves before the first acknowledgement has committed, and that
      // never does, as if the app had been killed there (the upload still reaches the service).
      if (!crashed && mutationId === mutationOf(queued[1]!)) {
        crashed = true;
        crash();
      }
    });
    await pushOutbox();
    await settle();
    expect(crashed).toBe(true);
    // Nothing was taken off: the first entry still waits as it was frozen, the rest as queued.
    const left = await device!.outbox();
    expect(left.map((entry) => [entry.id, entry.state])).toEqual([
      [queued[0]!.id, 'sending'],
      [queued[1]!.id, 'pending'],
      [queued[2]!.id, 'pending'],
    ]);

    const firstTry = device!.posts().find((post) => post.body.includes(mutationOf(queued[0]!)));
    await expectResentOnce(queued.map(mutationOf), firstTry!.body);
  });
});
