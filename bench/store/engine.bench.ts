// runAction in a real browser engine: Debian's Chromium and its IndexedDB, through the store
// harness page of a development build. Seeds a guest workspace of 2,000 tasks, then times
// renames one after another. Prints the median; asserts nothing.
//   npx tsx bench/store/engine.bench.ts [--app apps/app] [--runs N]
// --app names the application directory to build (another checkout, for a comparison).
import { execFileSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from '../../apps/app/e2e/support/browser';
import { serveBuild } from '../../apps/app/e2e/support/server';

const arg = (name: string, fallback: string) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1]! : fallback;
};
const appDir = resolve(arg('--app', fileURLToPath(new URL('../../apps/app', import.meta.url))));
const RUNS = Number(arg('--runs', '40'));
const TASKS = 2_000;

async function main(): Promise<void> {
  const out = mkdtempSync(join(tmpdir(), 'quorv-engine-bench-'));
  execFileSync('npx', ['vite', 'build', '--mode', 'gallery', '--outDir', out, '--logLevel', 'error'], {
    cwd: appDir,
    stdio: 'inherit',
  });
  const server = await serveBuild(out);
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    await page.goto(`${server.url}/store-harness`);
    await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
    const samples = await page.evaluate(
      async ({ tasks, runs }) => {
        type Doc = Record<string, unknown> & { tasks: unknown[] };
        type Row = Record<string, unknown> & { base: Doc; local: Doc };
        const store = (window as unknown as { quorvStore: Record<string, any> }).quorvStore; // eslint-disable-line @typescript-eslint/no-explicit-any
        await store.openOfflineDb();
        await store.ensureLocalRows();
        const row = (await store.offlineDb.workspaces.get('guest')) as Row;
        const start = Date.parse('2026-01-05T09:00:00.000Z');
        const list = [];
        for (let i = 0; i < tasks; i++) {
          const at = new Date(start + i * 60_000).toISOString();
          list.push({
            id: `00000000-0000-4000-8000-${i.toString(16).padStart(12, '0')}`,
            title: `Task number ${i} with a title of ordinary length`,
            completed: i % 3 === 0,
            createdAt: at,
            firstWritten: at,
            continuationOf: null,
            followUpOf: null,
            position: i + 1,
            attempts: i % 3 === 0 ? [{ id: `a${i}`, at, passId: null, outcome: 'done', title: `Task ${i}` }] : [],
            ...(i % 5 === 0 ? { note: 'A short note with a [ ] checklist item.' } : {}),
          });
        }
        const doc = { ...row.local, configured: true, timezone: 'Europe/Berlin', tasks: list };
        await store.offlineDb.workspaces.put({ ...row, base: doc, local: structuredClone(doc) });
        const open = list.filter((t) => !t.completed).map((t) => t.id);
        const times: number[] = [];
        for (let i = 0; i < runs + 3; i++) {
          const t0 = performance.now();
          await store.runAction('guest', { kind: 'rename', taskId: open[i % open.length], titles: [`Renamed ${i}`] });
          if (i >= 3) times.push(performance.now() - t0);
        }
        return times;
      },
      { tasks: TASKS, runs: RUNS },
    );
    const sorted = [...samples].sort((a, b) => a - b);
    const median = sorted[sorted.length >> 1]!;
    const p90 = sorted[Math.floor(sorted.length * 0.9)]!;
    console.log(
      `runAction (rename) in Chromium, ${TASKS} tasks: median ${median.toFixed(1)} ms, p90 ${p90.toFixed(1)} ms (${RUNS} runs)`,
    );
  } finally {
    await browser.close();
    await server.close();
  }
}

void main();
