// Drain benchmark: N captures queued while offline, then pushed to the in-process dev service
// until the queue is empty, through the real store over fake-indexeddb. Prints the drain time
// for each queue length; growth should be linear.
//   npx tsx --tsconfig apps/app/tsconfig.json bench/store/drain.bench.ts [--sizes 100,300] [--tasks 2000]
// (--tasks: how long the list is before the captures)
import 'fake-indexeddb/auto';
import { performance } from 'node:perf_hooks';
import { createBrowserClient, createDevService } from '../../apps/dev-service/src/index';
import { apiFetch } from '../../apps/app/src/api/index';
import { outboxOf, pushOutbox, runAction } from '../../apps/app/src/store/index';
import { accountRowId } from '../../apps/app/src/store/types';
import { resetSyncState, sync } from '../../apps/app/src/store/syncState';
import { validateWorkspaceDocument } from '../../apps/app/src/store/syncDocuments';
import { installFifoLocks } from '../../apps/app/src/store/testing/fakeLocks';
import { resetDatabase, seedAccountRow } from '../../apps/app/src/store/testing/fixtures';

const ORIGIN = 'https://api.quorvanel.test';
const sizesArg = process.argv.indexOf('--sizes');
const SIZES = (sizesArg > 0 ? process.argv[sizesArg + 1]! : '100,300').split(',').map(Number);
const tasksArg = process.argv.indexOf('--tasks');
const TASKS = tasksArg > 0 ? Number(process.argv[tasksArg + 1]) : 1;

async function drain(size: number): Promise<number> {
  await resetDatabase();
  resetSyncState();
  installFifoLocks();
  const service = createDevService();
  const user = service.control.createUser({ name: 'Bench' });
  const client = createBrowserClient((input, init) => service.fetch(new Request(input, init)), ORIGIN);
  client.acceptCookies(service.control.openSession(user.id).setCookies);
  const stop = client.install();
  try {
    await seedAccountRow(user.id, validateWorkspaceDocument(await apiFetch('/api/workspace'), user.id));
    const row = accountRowId(user.id);
    // A mutation adds at most 200 tasks: the setup, then captures, make the list.
    const titles = Array.from({ length: TASKS }, (_, i) => (i === 0 ? 'First' : `Listed ${i}`));
    await runAction(row, { kind: 'setup', timezone: 'UTC', titles: titles.slice(0, 200) });
    for (let i = 200; i < TASKS; i += 200) await runAction(row, { kind: 'capture', titles: titles.slice(i, i + 200) });
    // Queued while nothing is synced: no push starts until the drain below.
    sync.syncAccountId = null;
    for (let i = 0; i < size; i++) await runAction(row, { kind: 'capture', titles: [`Item ${i}`] });
    sync.syncAccountId = user.id;
    const started = performance.now();
    while ((await outboxOf(row)).length > 0) await pushOutbox();
    return performance.now() - started;
  } finally {
    stop();
  }
}

async function main(): Promise<void> {
  for (const size of SIZES) {
    const ms = await drain(size);
    console.log(
      `drain ${size} queued onto ${TASKS} tasks: ${ms.toFixed(0)} ms (${(ms / size).toFixed(2)} ms per entry)`,
    );
  }
}

void main();
