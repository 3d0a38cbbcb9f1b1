import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Browser, Locator, Page } from 'playwright-core';
import { launchBrowser } from './support/browser';
import { serveBuild } from './support/server';

// The main journeys with the keyboard alone, in Chromium, wide and at phone width: after every
// transition and every dialog closed with Escape, keyboard focus is on what the user acts on next,
// never on the page.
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

async function withPage<T>(run: (page: Page) => Promise<T>, viewport = WIDE): Promise<T> {
  const context = await browser.newContext({ viewport });
  try {
    return await run(await context.newPage());
  } finally {
    await context.close();
  }
}

type Store = typeof import('../src/store');

interface Seed {
  titles: string[];
  /** Titles crossed off the list. */
  crossed?: string[];
  /** Starts a pass afterwards. */
  start?: boolean;
}

/** A workspace set up through the store. */
async function seed(page: Page, { titles, crossed = [], start = false }: Seed) {
  await page.goto(`${server.url}/store-harness`);
  await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
  await page.evaluate(
    async ({ titles, crossed, start }) => {
      const store = (window as unknown as { quorvStore: Store }).quorvStore;
      await store.openOfflineDb();
      await store.ensureLocalRows();
      const doc = await store.runAction('guest', { kind: 'setup', timezone: 'UTC', titles });
      for (const title of crossed) {
        const task = doc.tasks.find((t) => t.title === title)!;
        await store.runAction('guest', { kind: 'cross-list', taskId: task.id });
      }
      if (start) await store.runAction('guest', { kind: 'start' });
    },
    { titles, crossed, start },
  );
}

/** What has keyboard focus: "body", or the element's tag and accessible text. */
const focused = (page: Page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return 'body';
    const text = el.getAttribute('aria-label') ?? el.textContent ?? '';
    return `${el.tagName.toLowerCase()}: ${text.replace(/\s+/g, ' ').trim()}`;
  });

const isFocused = (target: Locator) => target.evaluate((el) => el === document.activeElement);

/** Presses Tab until `target` has focus, as a keyboard user would. */
async function tabTo(page: Page, target: Locator) {
  await target.waitFor();
  for (let i = 0; i < 60; i++) {
    if (await isFocused(target)) return;
    await page.keyboard.press('Tab');
  }
  throw new Error(`Tab never reached the target; focus is on ${await focused(page)}`);
}

// A busy machine may take a while to animate a dialog in or out.
const SLOW = { timeout: 5000 };

/** Waits until `target` holds focus; a failure names what holds it instead. */
async function expectFocusOn(page: Page, target: Locator) {
  await target.waitFor({ timeout: 8000 });
  await expect.poll(async () => ((await isFocused(target)) ? 'target' : await focused(page)), SLOW).toBe('target');
}

/** Waits until the reel's answers take a key (the reading time has passed). */
const answersOpen = (page: Page) =>
  page.waitForFunction(
    () => document.querySelector('section[aria-label="Task selection"] button[aria-disabled="false"]') !== null,
  );

const WIDE = { width: 1280, height: 800 };
const PHONE = { width: 390, height: 800 };
const titles = ['Write report', 'Call Ana', 'Buy stamps'];

interface DialogCase {
  name: string;
  seed: Seed;
  path: string;
  viewport?: { width: number; height: number };
  /** Opens the dialog by keyboard and answers the control focus must return to. */
  open: (page: Page) => Promise<Locator>;
}

/** Tabs to the control named `name` and presses Enter on it; answers the control. */
async function press(page: Page, name: string | RegExp, within: Locator | Page = page) {
  const control = within.getByRole('button', { name, exact: typeof name === 'string' });
  await tabTo(page, control);
  await page.keyboard.press('Enter');
  return control;
}

/** Opens the schedule editor from the open dialog's `button`; answers that dialog's opener. */
async function thenSchedule(page: Page, opener: Locator, button: string) {
  await press(page, button, page.getByRole('dialog'));
  await page.getByRole('textbox', { name: 'Scheduled task title' }).waitFor();
  return opener;
}

const taskDetails = (title: string) => (page: Page) => press(page, title);
const scheduleFromDetails = (title: string) => async (page: Page) =>
  thenSchedule(page, await press(page, title), 'Not now');
const reelLater = (page: Page) => press(page, 'Can’t do it until…');
const tinyStep = (page: Page) => press(page, "I don't want to do this");
const scheduleFromTinyStep = async (page: Page) => thenSchedule(page, await tinyStep(page), 'Can’t do it now');

/** Presses Escape once focus is inside the dialog, as a keyboard user sees it there. */
async function escapeBackTo(page: Page, opener: Locator) {
  const dialog = page.getByRole('dialog');
  await expect.poll(() => dialog.evaluate((d) => d.contains(document.activeElement)), SLOW).toBe(true);
  await page.keyboard.press('Escape');
  await expect.poll(() => dialog.count(), SLOW).toBe(0);
  await expectFocusOn(page, opener);
}

const dialogCases: DialogCase[] = [
  {
    name: 'the capture dialog',
    seed: { titles },
    path: '/app/results',
    open: (page) => press(page, 'Quick add tasks'),
  },
  { name: 'task details', seed: { titles }, path: '/app/list', open: taskDetails('Write report') },
  {
    name: 'the schedule editor opened from task details',
    seed: { titles },
    path: '/app/list',
    open: scheduleFromDetails('Write report'),
  },
  {
    name: 'the remove dialog of a crossed-off task',
    seed: { titles, crossed: ['Buy stamps'] },
    path: '/app/list',
    open: (page) => press(page, 'Cross off again to delete: Buy stamps'),
  },
  {
    name: 'the follow-ups sheet of a crossed-off task',
    seed: { titles, crossed: ['Buy stamps'] },
    path: '/app/list',
    viewport: PHONE,
    open: (page) => press(page, 'Buy stamps'),
  },
  { name: 'the composer’s add later', seed: { titles }, path: '/app/list', open: (page) => press(page, 'Add later') },
  {
    name: 'the schedule editor for later',
    seed: { titles },
    path: '/app/coming-up',
    open: (page) => press(page, /Add for later/),
  },
  {
    name: 'the reel’s “Can’t do it until…”',
    seed: { titles, start: true },
    path: '/app/list',
    open: reelLater,
  },
  { name: 'the tiny step guidance', seed: { titles: ['Only'], start: true }, path: '/app/focus', open: tinyStep },
  {
    name: 'the schedule editor opened from the tiny step guidance',
    seed: { titles: ['Only'], start: true },
    path: '/app/focus',
    open: scheduleFromTinyStep,
  },
];

describe('keyboard journeys in a browser', () => {
  it.each([
    ['wide', WIDE],
    ['phone', PHONE],
  ])(
    'onboarding, choosing, focus, crossing off and Done, %s: focus always lands on what comes next',
    { timeout: 120_000 },
    (_width, viewport) =>
      withPage(async (page) => {
        await page.goto(`${server.url}/app/list`);
        await page.getByRole('region', { name: 'Onboarding' }).waitFor();
        await tabTo(page, page.getByRole('button', { name: 'I know the method, skip to my brain dump' }));
        await page.keyboard.press('Enter');
        const input = page.getByRole('textbox', { name: 'New task' });
        await expectFocusOn(page, input);
        for (const title of ['Water the plants', 'Call the bank', 'Post the form']) {
          await page.keyboard.type(title);
          await page.keyboard.press('Enter');
        }
        await tabTo(page, page.getByRole('button', { name: 'Add 3 to my list' }));
        await page.keyboard.press('Enter');
        await expectFocusOn(page, page.getByRole('heading', { level: 1, name: 'Your list is ready.' }));

        // "Start my first pass": the reel's first card.
        await tabTo(page, page.getByRole('button', { name: /Start my first pass/ }));
        await page.keyboard.press('Enter');
        await expectFocusOn(page, page.getByRole('group', { name: 'Starting point' }));
        await escapeBackTo(page, await reelLater(page));
        await tabTo(page, page.getByRole('button', { name: 'Compare next task' }));
        await page.keyboard.press('Enter');
        const card = page.getByRole('group', { name: 'Choosing' });
        await expectFocusOn(page, card);

        // Pick the second task by its key, then the last "Not now" from its button.
        await answersOpen(page);
        await page.keyboard.press('d');
        await card.getByText('Post the form').first().waitFor();
        await expectFocusOn(page, card);
        await answersOpen(page);
        await tabTo(page, page.getByRole('button', { name: 'Not now' }));
        await page.keyboard.press('Enter');
        await expect.poll(() => new URL(page.url()).pathname).toBe('/app/focus');
        await expectFocusOn(page, page.getByRole('heading', { level: 1, name: 'Call the bank' }));
        for (const open of [tinyStep, scheduleFromTinyStep]) await escapeBackTo(page, await open(page));

        // Crossing off with the slider's keys: the follow-ups come next.
        await tabTo(page, page.getByRole('slider', { name: 'Slide to cross off task' }));
        await page.keyboard.press('End');
        await expectFocusOn(page, page.getByRole('heading', { level: 2, name: 'Follow-ups' }));

        // Done: the next pick's title.
        await tabTo(page, page.getByRole('button', { name: /^Done/ }));
        await page.keyboard.press('Enter');
        await expectFocusOn(page, page.getByRole('heading', { level: 1, name: 'Water the plants' }));

        // The last pick, crossed off and done by its key.
        await tabTo(page, page.getByRole('slider', { name: 'Slide to cross off task' }));
        await page.keyboard.press('End');
        await expectFocusOn(page, page.getByRole('heading', { level: 2, name: 'Follow-ups' }));
        await page.keyboard.press('d');
        // The pass goes on with what was left unpicked: its card, on the focus screen.
        await expectFocusOn(page, page.getByRole('group', { name: 'Choosing' }));
        await answersOpen(page);
        await page.keyboard.press('ArrowDown');
        await expectFocusOn(page, page.getByRole('heading', { level: 1, name: 'A clear stack. A fresh start.' }));

        // Back on the list, the open task's details and the schedule editor they lead to.
        await tabTo(page, page.getByRole('link', { name: 'Back to list' }));
        await page.keyboard.press('Enter');
        for (const open of [taskDetails('Post the form'), scheduleFromDetails('Post the form')]) {
          await escapeBackTo(page, await open(page));
        }
      }, viewport),
  );

  // Two page loads and a walk of Tab presses each: a loaded machine takes a while.
  it.each(dialogCases)(
    'Escape closes $name and gives focus back to its opener',
    { timeout: 60_000 },
    ({ seed: setup, path, viewport, open }) =>
      withPage(async (page) => {
        await seed(page, setup);
        await page.goto(`${server.url}${path}`);
        await page.getByRole('heading', { level: 1 }).first().waitFor();
        await escapeBackTo(page, await open(page));
      }, viewport),
  );
});
