// Reducer benchmark: one action applied to a large workspace, and a rebase that
// replays 500 queued mutations over it. Prints medians; asserts nothing.
//   npx tsx bench/domain/reducer.bench.ts [--runs N]
import { performance } from 'node:perf_hooks';
import {
  applyMutation,
  prepareMutation,
  newWorkspaceDocument,
  replayMutations,
  type Mutation,
  type Task,
  type WorkspaceAction,
  type WorkspaceDocument,
} from '../../apps/app/src/domain/index';

const TASKS = 2_000;
const ATTEMPTS = 5_000;
const QUEUED = 500;
const runsArg = process.argv.indexOf('--runs');
const RUNS = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 30;

const CLOCK = '2026-03-11T12:00:00.000Z';
const DAY = 86_400_000;
const start = Date.parse('2026-01-05T09:00:00.000Z');

function uuid(n: number): string {
  return `00000000-0000-4000-8000-${n.toString(16).padStart(12, '0')}`;
}

let idCounter = 1_000_000;
const newId = () => uuid(++idCounter);

/** 2,000 tasks holding 5,000 attempts over ten weeks; a fifth of the attempts continued with trail rows. */
function bigWorkspace(): WorkspaceDocument {
  const doc = newWorkspaceDocument('Europe/Berlin');
  doc.configured = true;
  const tasks: Task[] = [];
  let attempts = 0;
  let position = 0;
  for (let i = 0; i < TASKS; i++) {
    const want = Math.floor((ATTEMPTS * (i + 1)) / TASKS) - Math.floor((ATTEMPTS * i) / TASKS);
    const t: Task = {
      id: uuid(i + 1),
      title: `Task number ${i + 1} with a title of ordinary length`,
      completed: false,
      createdAt: new Date(start + (i % 70) * DAY).toISOString(),
      firstWritten: new Date(start + (i % 70) * DAY).toISOString(),
      continuationOf: null,
      followUpOf: null,
      position: 0,
      attempts: [],
      ...(i % 7 === 0 ? { note: `A note for task ${i}\n- [ ] step one\n- [x] step two` } : {}),
    };
    for (let k = 0; k < want; k++) {
      const continued = k < want - 1;
      const at = new Date(start + ((i * 3 + k * 11) % 70) * DAY + k * 3_600_000).toISOString();
      t.attempts.push(
        continued
          ? {
              id: uuid(500_000 + attempts),
              at,
              passId: null,
              outcome: 'continued',
              title: `Earlier step ${k}`,
              position: ++position,
            }
          : { id: uuid(500_000 + attempts), at, passId: null, outcome: 'done', title: t.title },
      );
      attempts++;
    }
    t.position = ++position;
    // Every other task with attempts stays open (its last attempt continued).
    if (want > 0 && i % 2 === 0) t.completed = true;
    else if (want > 0) {
      const last = t.attempts[t.attempts.length - 1]!;
      last.outcome = 'continued';
      last.position = ++position;
    }
    tasks.push(t);
  }
  doc.tasks = tasks.sort((a, b) => a.position - b.position);
  return doc;
}

/** 500 mutations a user might queue while offline, each prepared on the result of the last. */
function queuedMutations(base: WorkspaceDocument): Mutation[] {
  const mutations: Mutation[] = [];
  let doc = base;
  let t = Date.parse('2026-03-10T08:00:00.000Z');
  for (let i = 0; mutations.length < QUEUED; i++) {
    const open = doc.tasks.filter((x) => !x.completed);
    const crossed = doc.tasks.filter((x) => x.completed && x.attempts.length > 0);
    const pick = <T>(list: T[]) => list[(i * 7919) % list.length]!;
    let action: WorkspaceAction;
    switch (i % 6) {
      case 0:
        action = { kind: 'capture', titles: [`Captured ${i}`, `Captured ${i} b`] };
        break;
      case 1:
        action = { kind: 'rename', taskId: pick(open).id, titles: [`Renamed ${i}`] };
        break;
      case 2:
        action = { kind: 'note', taskId: pick(open).id, note: `Note ${i}\n- [ ] a` };
        break;
      case 3:
        action = { kind: 'cross-list', taskId: pick(open).id };
        break;
      case 4:
        action = {
          kind: 'follow-up',
          taskId: pick(crossed).id,
          titles: [`Follow-up ${i}`],
          continueTitle: `Next step ${i}`,
        };
        break;
      default:
        action = { kind: 'remove', taskId: pick(open).id };
        break;
    }
    t += 60_000;
    const at = new Date(t).toISOString();
    const m = prepareMutation(doc, action, uuid(2_000_000 + i), at, newId);
    doc = applyMutation(doc, m, false, CLOCK);
    mutations.push(m);
  }
  return mutations;
}

function median(samples: number[]): number {
  const sorted = [...samples].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid]! : (sorted[mid - 1]! + sorted[mid]!) / 2;
}

function measure(name: string, runs: number, body: () => void): void {
  for (let i = 0; i < 3; i++) body(); // warm-up
  const samples: number[] = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    body();
    samples.push(performance.now() - t0);
  }
  const sorted = [...samples].sort((a, b) => a - b);
  const p90 = sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * 0.9))]!;
  console.log(
    `${name.padEnd(44)} median ${median(samples).toFixed(2).padStart(8)} ms   p90 ${p90.toFixed(2).padStart(8)} ms   (${runs} runs)`,
  );
}

const base = bigWorkspace();
const attemptTotal = base.tasks.reduce((n, x) => n + x.attempts.length, 0);
console.log(
  `workspace: ${base.tasks.length} tasks, ${attemptTotal} attempts, ${(JSON.stringify(base).length / 1024).toFixed(0)} KiB JSON`,
);

const open = base.tasks.find((x) => !x.completed)!;
const rename = prepareMutation(
  base,
  { kind: 'rename', taskId: open.id, titles: ['A new title'] },
  uuid(9),
  CLOCK,
  newId,
);
const capture = prepareMutation(base, { kind: 'capture', titles: ['One more task'] }, uuid(10), CLOCK, newId);
const crossedTask = base.tasks.find((x) => x.completed)!;
const followUp = prepareMutation(
  base,
  { kind: 'follow-up', taskId: crossedTask.id, titles: ['Follow it up'], continueTitle: 'And carry on' },
  uuid(11),
  CLOCK,
  newId,
);

measure('apply one rename (2,000 tasks)', RUNS * 3, () => void applyMutation(base, rename, false, CLOCK));
measure('apply one capture (2,000 tasks)', RUNS * 3, () => void applyMutation(base, capture, false, CLOCK));
measure('apply one follow-up with More to do', RUNS * 3, () => void applyMutation(base, followUp, false, CLOCK));
measure(
  'prepare one capture',
  RUNS * 3,
  () => void prepareMutation(base, { kind: 'capture', titles: ['x'] }, uuid(12), CLOCK, newId),
);

const queued = queuedMutations(base);
measure(`replay ${QUEUED} queued mutations`, RUNS, () => void replayMutations(base, queued, CLOCK));
