// One action on a long list, to the painted row, in Debian's Chromium: a development build of the
// application (real store, real router, real styles) over a guest workspace of N tasks. Times, in
// the page, from the key that submits to the frame after the change is in the document:
//   - typing one character into the composer;
//   - a capture (Enter in the composer) until its row is there;
//   - a cross (Enter on a row's handle) until that row shows crossed off;
//   - a rename (Save in the task's details) until the row shows the new title.
// Prints medians; asserts nothing.
//   npx tsx bench/list/list.bench.ts [--app apps/app] [--tasks 2000] [--runs 7] [--label name]
//     [--profile out.cpuprofile]   (a CPU profile of the timed captures and crosses; top functions)
// --app names the application directory to build (another checkout, for a side-by-side run).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { CDPSession, Page } from 'playwright-core';
import { launchBrowser } from '../../apps/app/e2e/support/browser';
import { serveBuild } from '../../apps/app/e2e/support/server';

const arg = (name: string, fallback: string) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1]! : fallback;
};
const appDir = resolve(arg('--app', fileURLToPath(new URL('../../apps/app', import.meta.url))));
const TASKS = Number(arg('--tasks', '2000'));
const RUNS = Number(arg('--runs', '7'));
const LABEL = arg('--label', appDir);
const PROFILE = arg('--profile', '');
const TRACE = process.argv.includes('--trace');
const traces: { traceEvents: { name: string; ph: string; dur?: number; tid: number }[] }[] = [];

type Store = typeof import('../../apps/app/src/store');

// The page's stopwatch: the submit time is taken in the capture phase of the key, the end time in a
// task queued from the first animation frame after the check holds, i.e. after that frame's paint.
// (A script of its own: functions compiled here would carry the bundler's helpers into the page.)
const STOPWATCH = `
  window.addEventListener('keydown', () => (window.benchStart = performance.now()), true);
  window.benchUntil = (check) =>
    new Promise((done) => {
      const holds = new Function('return (' + check + ')');
      const settle = () =>
        requestAnimationFrame(() => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => done(performance.now() - window.benchStart);
          channel.port2.postMessage(null);
        });
      if (holds()) return settle();
      const observer = new MutationObserver(() => {
        if (!holds()) return;
        observer.disconnect();
        settle();
      });
      observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    });
`;

// A CSS query, so the check itself stays cheap on thousands of rows.
const rowTitled = (title: string) =>
  `Boolean(document.querySelector('li[data-task-id] button[aria-label=' + ${JSON.stringify(JSON.stringify(title))} + ']'))`;

// A row out of the view is not drawn. Like a user, the page is scrolled towards an open row (by the
// numbers in the drawn rows' titles and their places) until it is drawn, then the row into view.
const REVEAL = `
  window.benchReveal = async (title) => {
    const label = 'Cross off: ' + title;
    const numbered = (text) => Number(/^Cross off: Task number (\\d+) /.exec(text)?.[1]);
    const wanted = numbered(label);
    const frames = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    for (let step = 0; step < 50; step++) {
      const handles = [...document.querySelectorAll('li[data-task-id] button[aria-label^="Cross off: "]')];
      const found = handles.find((handle) => handle.getAttribute('aria-label') === label);
      if (found) {
        found.closest('li').scrollIntoView({ block: 'center', behavior: 'instant' });
        await frames();
        return true;
      }
      const drawn = handles
        .map((handle) => ({ number: numbered(handle.getAttribute('aria-label')), top: handle.getBoundingClientRect().top }))
        .filter((row) => Number.isFinite(row.number));
      const first = drawn[0];
      const last = drawn[drawn.length - 1];
      if (!first || first.number === last.number) return false;
      const perNumber = (last.top - first.top) / (last.number - first.number);
      window.scrollBy({ top: first.top + (wanted - first.number) * perNumber - innerHeight / 2, behavior: 'instant' });
      await frames();
    }
    return false;
  };
`;

/** Brings an open row into the drawn part of the list and into view (outside any timed stretch). */
async function reveal(page: Page, title: string): Promise<void> {
  if (!(await page.evaluate(`window.benchReveal(${JSON.stringify(title)})`))) throw new Error(`not drawn: ${title}`);
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1]!;

interface ProfileNode {
  id: number;
  callFrame: { functionName: string; url: string; lineNumber: number };
}
interface Profile {
  nodes: ProfileNode[];
  samples?: number[];
  timeDeltas?: number[];
}
let profiler: CDPSession | undefined;
const profiles: Profile[] = [];

// Only the timed stretch is profiled: the bench's own locators over thousands of rows stay out.
async function timed(page: Page, check: string, act: () => Promise<void>): Promise<number> {
  const done = page.evaluate(`window.benchUntil(${JSON.stringify(check)})`) as Promise<number>;
  await profiler?.send('Profiler.start');
  if (TRACE)
    await page
      .context()
      .browser()!
      .startTracing(page, { categories: ['devtools.timeline', 'blink'] });
  await act();
  const ms = await done;
  if (profiler) profiles.push((await profiler.send('Profiler.stop')).profile as Profile);
  if (TRACE) traces.push(JSON.parse((await page.context().browser()!.stopTracing()).toString()));
  return ms;
}

async function main(): Promise<void> {
  const out = mkdtempSync(join(tmpdir(), 'quorv-list-bench-'));
  const build = ['vite', 'build', '--mode', 'gallery', '--outDir', out, '--logLevel', 'error'];
  if (PROFILE) build.push('--minify', 'false');
  execFileSync('npx', build, { cwd: appDir, stdio: 'inherit' });
  const server = await serveBuild(out);
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
    page.setDefaultTimeout(180_000);
    await page.goto(`${server.url}/store-harness`);
    await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
    await page.evaluate(async (tasks) => {
      const store = (window as unknown as { quorvStore: Store }).quorvStore;
      await store.openOfflineDb();
      await store.ensureLocalRows();
      const titles = Array.from({ length: tasks }, (_, i) => `Task number ${i + 1} with a title of ordinary length`);
      // At most 200 tasks go in at once.
      let doc = await store.runAction('guest', { kind: 'setup', timezone: 'UTC', titles: titles.slice(0, 200) });
      for (let at = 200; at < tasks; at += 200) {
        const drafts = titles.slice(at, at + 200).map((title) => ({ title, note: '' }));
        doc = await store.runAction('guest', { kind: 'capture', drafts });
      }
      // Every tenth crossed off, so the list holds both kinds of row.
      for (let i = 0; i < tasks; i += 10)
        await store.runAction('guest', { kind: 'cross-list', taskId: doc.tasks[i]!.id });
    }, TASKS);
    await page.goto(`${server.url}/app/list`);
    // The list draws only the rows near the view; each drawn row tells how many the list holds.
    await page.waitForFunction(
      (n) => Number(document.querySelector('li[data-task-id][aria-setsize]')?.getAttribute('aria-setsize')) >= n,
      TASKS,
      { timeout: 120_000 },
    );
    await page.evaluate(STOPWATCH);
    await page.evaluate(REVEAL);
    const input = page.getByRole('textbox', { name: 'Add a task to the list' });
    await input.focus();

    if (PROFILE) {
      profiler = await page.context().newCDPSession(page);
      await profiler.send('Profiler.enable');
      await profiler.send('Profiler.setSamplingInterval', { interval: 200 });
    }

    const typing: number[] = [];
    const capture: number[] = [];
    const cross: number[] = [];
    const rename: number[] = [];
    // Even numbers from the middle on: open tasks (every tenth, numbered 1, 11, 21…, is crossed off).
    const middle = Math.floor(TASKS / 4) * 2 + 2;
    for (let run = 0; run < RUNS; run++) {
      const title = `Captured ${run} zq`;
      await input.focus();
      await page.keyboard.type(title.slice(0, -1));
      typing.push(
        await timed(page, `document.querySelector('[data-composer] input')?.value.endsWith('zq')`, () =>
          page.keyboard.press('q'),
        ),
      );
      capture.push(await timed(page, rowTitled(title), () => page.keyboard.press('Enter')));

      // An open row in the middle of the list: cross it with its handle's Enter.
      const target = `Task number ${middle + run * 4} with a title of ordinary length`;
      await reveal(page, target);
      const handle = page.getByRole('button', { name: `Cross off: ${target}`, exact: true });
      await handle.focus();
      cross.push(
        await timed(
          page,
          `Boolean(document.querySelector('button[aria-label=${JSON.stringify(`Cross off again to delete: ${target}`)}]:not([aria-busy])'))`,
          () => page.keyboard.press('Enter'),
        ),
      );

      // Rename another open row through its details.
      const renamed = `Task number ${middle + run * 4 + 2} with a title of ordinary length`;
      await reveal(page, renamed);
      // By keyboard: a slow click on a loaded machine would be a long press, which picks the task.
      await page.getByRole('button', { name: renamed, exact: true }).focus();
      await page.keyboard.press('Enter');
      const field = page.getByRole('textbox', { name: 'Task title' });
      await field.fill(`Renamed ${run}`);
      rename.push(
        await timed(page, `${rowTitled(`Renamed ${run}`)} && !document.querySelector('[role="dialog"]')`, () =>
          page.getByRole('button', { name: 'Save', exact: true }).press('Enter'),
        ),
      );
      await input.focus();
    }

    if (profiler) {
      writeFileSync(PROFILE, JSON.stringify(profiles));
      for (const [name, from] of [
        ['typing', 0],
        ['capture', 1],
        ['cross', 2],
        ['rename', 3],
      ] as const)
        printTop(
          name,
          profiles.filter((_, i) => i % 4 === from),
        );
    }
    if (TRACE) {
      for (const [name, from] of [
        ['typing', 0],
        ['capture', 1],
        ['cross', 2],
        ['rename', 3],
      ] as const) {
        const total = new Map<string, number>();
        for (const trace of traces.filter((_, i) => i % 4 === from))
          for (const e of trace.traceEvents)
            if (e.ph === 'X' && e.dur) total.set(e.name, (total.get(e.name) ?? 0) + e.dur / 1000);
        const top = [...total.entries()].sort((a, b) => b[1] - a[1]).slice(0, 14);
        console.log(
          `${name} trace (inclusive ms, all threads): ${top.map(([n, ms]) => `${n} ${ms.toFixed(0)}`).join(', ')}`,
        );
      }
    }
    const fmt = (xs: number[]) => `${median(xs).toFixed(0)} ms (${xs.map((x) => x.toFixed(0)).join(' ')})`;
    console.log(`${LABEL}, ${TASKS} tasks, ${RUNS} runs, to the painted frame:`);
    console.log(`  type one character: ${fmt(typing)}`);
    console.log(`  capture:            ${fmt(capture)}`);
    console.log(`  cross:              ${fmt(cross)}`);
    console.log(`  rename:             ${fmt(rename)}`);
  } finally {
    await browser.close();
    await server.close();
  }
}

/** Self time by function over the profiles, the largest first. */
function printTop(name: string, profiles: Profile[]): void {
  const self = new Map<string, number>();
  let total = 0;
  for (const profile of profiles) {
    const byId = new Map(profile.nodes.map((n) => [n.id, n]));
    const samples = profile.samples ?? [];
    const deltas = profile.timeDeltas ?? [];
    for (let i = 0; i < samples.length; i++) {
      const f = byId.get(samples[i]!)!.callFrame;
      const key = `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber + 1}`;
      const dt = (deltas[i + 1] ?? 0) / 1000;
      self.set(key, (self.get(key) ?? 0) + dt);
      total += dt;
    }
  }
  const top = [...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, 16);
  console.log(`${name}: ${total.toFixed(0)} ms sampled over ${profiles.length} runs; self time:`);
  for (const [key, ms] of top) console.log(`  ${ms.toFixed(0).padStart(6)} ms  ${key}`);
}

void main();
