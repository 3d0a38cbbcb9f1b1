import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import 'fake-indexeddb/auto';
import type { DBCore, Middleware } from 'dexie';
import { offlineDb } from './db';
import { runAction } from './pipeline';
import { pushOutbox } from './push';
import { resetSyncState, sync } from './syncState';
import { countTitle, expectInStep, settle, signedInDevice, type Device } from './syncTestkit';
import type { OutboxEntry } from './types';

// The drain sends the entry an acknowledgement takes while that acknowledgement commits. What
// the page and the service see, in order: each upload leaving (by mutation id) and each commit
// that took an entry off the queue (by the entries it took off).
const events: string[] = [];
// The transaction of the latest acknowledgement, for the crash case.
let acknowledging: IDBTransaction | undefined;
const name = 'WatchAcknowledgements';
const watching: Middleware<DBCore> = {
  stack: 'dbcore',
  name,
  level: 5,
  create: (down) => ({
    ...down,
    table(wanted) {
      const below = down.table(wanted);
      if (wanted !== 'outbox') return below;
      return {
        ...below,
        mutate(req) {
          if (req.type === 'delete') {
            const trans = req.trans as unknown as IDBTransaction;
            acknowledging = trans;
            const ids = (req.keys as string[]).join();
            trans.addEventListener('complete', () => events.push(`commit ${ids}`));
          }
          return below.mutate(req);
        },
      };
    },
  }),
};

describe('sending the next entry while the acknowledgement commits', () => {
  let device: Device | undefined;
  let restoreFetch: (() => void) | undefined;

  beforeEach(() => {
    events.length = 0;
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

  /** A synced list with three captures queued while nothing was synced; uploads are watched. */
  async function queueThree(onUpload: (mutationId: string) => void = () => undefined): Promise<OutboxEntry[]> {
    const d = (device = await signedInDevice());
    await runAction(d.rowId, { kind: 'setup', timezone: 'UTC', titles: ['Plan the week'] });
    await settle();
    sync.syncAccountId = null;
    for (let i = 0; i < 3; i++) await runAction(d.rowId, { kind: 'capture', titles: [`Captured ${i}`] });
    const queued = await d.outbox();
    const inner = globalThis.fetch;
    globalThis.fetch = (input, init) => {
      if (typeof init?.body === 'string' && init.body.includes('"mutationId"')) {
        const mutationId = (JSON.parse(init.body) as { mutationId: string }).mutationId;
        events.push(`send ${mutationId}`);
        onUpload(mutationId);
      }
      return inner(input, init);
    };
    restoreFetch = () => (globalThis.fetch = inner);
    events.length = 0;
    sync.syncAccountId = d.userId;
    return queued;
  }

  const mutationOf = (entry: OutboxEntry) => (entry.action as { mutationId: string }).mutationId;

  it('sends each next entry before the acknowledgement of the last has committed, in queue order', async () => {
    const queued = await queueThree();
    const [a, b, c] = queued.map(mutationOf);
    await pushOutbox();
    await settle();
    const [first, second] = queued;
    expect(events).toEqual([
      `send ${a}`,
      `send ${b}`,
      `commit ${first!.id}`,
      `send ${c}`,
      `commit ${second!.id}`,
      `commit ${queued[2]!.id}`,
    ]);
    await expectInStep(device!);
  });

  it('applies every change once after a failure between the next upload and the commit that took it', async () => {
    let crashed = false;
    const queued = await queueThree((mutationId) => {
      // The second upload leaves inside the first acknowledgement: that transaction never commits,
      // as if the app had been killed there (the upload itself still reaches the service).
      if (!crashed && mutationId === mutationOf(queued[1]!)) {
        crashed = true;
        acknowledging!.abort();
      }
    });
    await pushOutbox();
    await settle();
    expect(crashed).toBe(true);
    // Nothing was taken off: the first entry still waits as it was frozen, the second unsent.
    const left = await device!.outbox();
    expect(left.map((entry) => [entry.id, entry.state])).toEqual([
      [queued[0]!.id, 'sending'],
      [queued[1]!.id, 'pending'],
      [queued[2]!.id, 'pending'],
    ]);

    // The next run sends the first again as it was, then the rest; the service knows the two.
    sync.backoffUntil = 0;
    sync.pushFailures = 0;
    const posts = device!.posts().length;
    await pushOutbox();
    await settle();
    const resent = device!.posts().slice(posts);
    expect(resent.map((post) => (JSON.parse(post.body) as { mutationId: string }).mutationId)).toEqual(
      queued.map(mutationOf),
    );
    const firstTry = device!.posts().find((post) => post.body.includes(mutationOf(queued[0]!)));
    expect(resent[0]!.body).toBe(firstTry!.body);
    for (let i = 0; i < 3; i++) expect(countTitle(device!.server(), `Captured ${i}`)).toBe(1);
    await expectInStep(device!);
  });
});
