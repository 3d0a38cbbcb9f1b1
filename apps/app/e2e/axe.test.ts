import { createRequire } from 'node:module';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser } from './support/browser';
import { serveBuild } from './support/server';

// An accessibility audit of the main screens in Chromium with axe-core: any critical or serious
// finding fails, except colour contrast, whose tokens are kept as designed.
const axeScript = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

let browser: Browser;
let server: { url: string; close: () => Promise<void> };

beforeAll(async () => {
  server = await serveBuild(inject('buildDir'));
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

type Store = typeof import('../src/store');

interface Finding {
  id: string;
  impact: string | null;
  nodes: string[];
}

async function audit(page: Page): Promise<Finding[]> {
  await page.addScriptTag({ path: axeScript });
  const found = await page.evaluate(async () => {
    const axe = (
      window as unknown as {
        axe: {
          run: (options: object) => Promise<{
            violations: Array<{ id: string; impact: string | null; nodes: Array<{ target: unknown[] }> }>;
          }>;
        };
      }
    ).axe;
    const result = await axe.run({ rules: { 'color-contrast': { enabled: false } } });
    return result.violations.map((v) => ({
      id: v.id,
      impact: v.impact,
      nodes: v.nodes.map((n) => JSON.stringify(n.target)),
    }));
  });
  return found.filter((finding) => finding.impact === 'critical' || finding.impact === 'serious');
}

/** How far a pass has got before the audit: none, choosing (the reel), a task in focus or crossed off. */
type PassStage = 'none' | 'choosing' | 'focus' | 'crossed';

async function withWorkspace(
  colorScheme: 'light' | 'dark',
  run: (page: Page) => Promise<void>,
  stage: PassStage = 'none',
): Promise<void> {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, colorScheme });
  try {
    const page = await context.newPage();
    await page.goto(`${server.url}/store-harness`);
    await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
    await page.evaluate(async (stage) => {
      const store = (window as unknown as { quorvStore: Store }).quorvStore;
      await store.openOfflineDb();
      await store.ensureLocalRows();
      await store.runAction('guest', {
        kind: 'setup',
        timezone: 'UTC',
        titles: ['Write report', 'Call Ana', 'Buy stamps'],
      });
      await store.runAction('guest', {
        kind: 'note',
        taskId: (await store.activeWorkspaceRow())!.local.tasks[0]!.id,
        note: '- [ ] Draft\n- [x] Outline',
      });
      if (stage === 'none') return;
      let doc = await store.runAction('guest', { kind: 'start' });
      // The first candidate is picked, the rest passed over, which puts the pick in focus.
      while (stage !== 'choosing' && doc.pass?.phase === 'choosing') {
        const taskId = doc.pass.candidates[doc.pass.cursor]!;
        doc = await store.runAction('guest', { kind: doc.pass.dots.length === 0 ? 'dot' : 'skip', taskId });
      }
      if (stage === 'crossed') await store.runAction('guest', { kind: 'cross', taskId: doc.pass!.dots[0]! });
    }, stage);
    await run(page);
  } finally {
    await context.close();
  }
}

// Each audit loads a page and runs the whole rule set: well past the suite's default on a busy machine.
const AUDIT_MS = 120_000;

const screens: Array<[string, string, string]> = [
  ['list', '/app/list', 'This week’s list'],
  ['coming up', '/app/coming-up', 'Scheduled'],
  ['results', '/app/results', 'Results'],
  ['settings', '/app/settings', 'Settings'],
  ['more', '/app/more', 'More'],
];

describe('accessibility audit', () => {
  for (const scheme of ['light', 'dark'] as const) {
    it.each(screens)(
      `%s (${scheme})`,
      (_name, path, heading) =>
        withWorkspace(scheme, async (page) => {
          await page.goto(`${server.url}${path}`);
          await page.getByRole('heading', { level: 1, name: heading }).first().waitFor();
          expect(await audit(page)).toEqual([]);
        }),
      AUDIT_MS,
    );

    it(
      `the choosing reel (${scheme})`,
      () =>
        withWorkspace(
          scheme,
          async (page) => {
            await page.goto(`${server.url}/app/list`);
            await page.getByRole('region', { name: 'Task selection' }).waitFor();
            expect(await audit(page)).toEqual([]);
          },
          'choosing',
        ),
      AUDIT_MS,
    );

    it.each([
      ['a task in focus', 'focus', 'slider', 'Slide to cross off task'],
      ['a task crossed off', 'crossed', 'heading', 'Follow-ups'],
    ] as const)(
      `the focus screen with %s (${scheme})`,
      (_name, stage, role, name) =>
        withWorkspace(
          scheme,
          async (page) => {
            await page.goto(`${server.url}/app/focus`);
            await page.getByRole(role, { name }).waitFor();
            expect(await audit(page)).toEqual([]);
          },
          stage,
        ),
      AUDIT_MS,
    );

    it(
      `the capture dialog (${scheme})`,
      () =>
        withWorkspace(scheme, async (page) => {
          await page.goto(`${server.url}/app/results`);
          await page.getByRole('heading', { level: 1, name: 'Results' }).waitFor();
          await page.getByRole('button', { name: 'Quick add tasks' }).click();
          await page.getByRole('dialog').waitFor();
          expect(await audit(page)).toEqual([]);
        }),
      AUDIT_MS,
    );
  }
});
