// Store benchmark: one runAction on a workspace of 2,000 tasks, and a rebase replaying 500
// queued entries, both through the real database wrapper over fake-indexeddb. Prints medians.
//   npx tsx --tsconfig apps/app/tsconfig.json bench/store/store.bench.ts [--runs N]
import 'fake-indexeddb/auto';
import { performance } from 'node:perf_hooks';
import { newWorkspaceDocument, type Task, type WorkspaceDocument } from '../../apps/app/src/domain/index';
import {
  defaultSession,
  offlineDb,
  outboxOf,
  rebaseWorkspace,
  runAction,
  type WorkspaceRow,
} from '../../apps/app/src/store/index';

const TASKS = 2_000;
const QUEUED = 500;
const runsArg = process.argv.indexOf('--runs');
const RUNS = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 20;
const ROW = 'account:bench';

function bigWorkspace(): WorkspaceDocument {
  const doc = newWorkspaceDocument('Europe/Berlin');
  doc.accountId = 'bench';
  doc.configured = true;
  const start = Date.parse('2026-01-05T09:00:00.000Z');
  const tasks: Task[] = [];
  for (let i = 0; i < TASKS; i++) {
    const at = new Date(start + i * 60_000).toISOString();
    tasks.push({
      id: `00000000-0000-4000-8000-${i.toString(16).padStart(12, '0')}`,
      title: `Task number ${i} with a title of ordinary length`,
      completed: i % 3 === 0,
      createdAt: at,
      firstWritten: at,
      continuationOf: null,
      followUpOf: null,
      position: i + 1,
      attempts: i % 3 === 0 ? [{ id: `a${i}`, at, passId: null, outcome: 'done', title: `Task number ${i}` }] : [],
      ...(i % 5 === 0 ? { note: 'A short note with a [ ] checklist item.' } : {}),
    });
  }
  doc.tasks = tasks;
  return doc;
}

async function seed(): Promise<WorkspaceRow> {
  offlineDb.close();
  await offlineDb.delete();
  await offlineDb.open();
  const doc = bigWorkspace();
  const row: WorkspaceRow = { id: ROW, accountId: 'bench', base: doc, local: structuredClone(doc), locked: false };
  await offlineDb.workspaces.put(row);
  await offlineDb.settings.put({ ...defaultSession(), active: ROW, user: { id: 'bench' } });
  return row;
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
const fmt = (ms: number) => `${ms.toFixed(1)} ms`;

async function main() {
  const row = await seed();
  const taskIds = row.local.tasks.filter((t) => !t.completed).map((t) => t.id);

  const single: number[] = [];
  for (let i = 0; i < RUNS; i++) {
    const t0 = performance.now();
    await runAction(ROW, { kind: 'rename', taskId: taskIds[i % taskIds.length]!, titles: [`Renamed ${i}`] });
    single.push(performance.now() - t0);
  }

  await seed();
  for (let i = 0; i < QUEUED; i++) {
    await runAction(ROW, { kind: 'note', taskId: taskIds[i % taskIds.length]!, note: `Queued note ${i}` });
  }
  const queued = (await outboxOf(ROW)).length;
  const rebase: number[] = [];
  for (let i = 0; i < Math.max(3, Math.floor(RUNS / 4)); i++) {
    const current = (await offlineDb.workspaces.get(ROW))!;
    const t0 = performance.now();
    await offlineDb.transaction('rw', offlineDb.workspaces, offlineDb.outbox, () => rebaseWorkspace(current));
    rebase.push(performance.now() - t0);
  }

  console.log(`workspace: ${TASKS} tasks; runs: ${RUNS}`);
  console.log(`runAction (rename), median: ${fmt(median(single))}`);
  console.log(`rebase over ${queued} queued entries, median: ${fmt(median(rebase))}`);
}

void main();
