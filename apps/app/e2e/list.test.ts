import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser } from './support/browser';
import { serveBuild } from './support/server';

// The list screen with real styles, the real store and the real router in Chromium.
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

async function withList<T>(
  viewport: { width: number; height: number },
  titles: string[],
  run: (page: Page) => Promise<T>,
): Promise<T> {
  const context = await browser.newContext({ viewport });
  try {
    const page = await context.newPage();
    await page.goto(`${server.url}/store-harness`);
    await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
    await page.evaluate(async (setupTitles) => {
      const store = (window as unknown as { quorvStore: Store }).quorvStore;
      await store.openOfflineDb();
      await store.ensureLocalRows();
      await store.runAction('guest', { kind: 'setup', timezone: 'UTC', titles: setupTitles });
    }, titles);
    await page.goto(`${server.url}/app/list`);
    await page.getByRole('heading', { level: 1, name: 'This week’s list' }).waitFor();
    return await run(page);
  } finally {
    await context.close();
  }
}

const composerBox = async (page: Page) => {
  const found = await page.locator('[data-composer]').boundingBox();
  if (!found) throw new Error('the composer is not laid out');
  return found;
};

const rowBox = async (page: Page, title: string) => {
  const found = await page.locator('li[data-task-id]', { hasText: title }).first().boundingBox();
  if (!found) throw new Error(`${title} is not laid out`);
  return found;
};

const many = Array.from({ length: 30 }, (_, i) => `Task number ${i + 1}`);

describe('the list screen in a browser', () => {
  it('fits the choosing reel to a 1024×640 window, "Up next" above the composer', () =>
    withList({ width: 1024, height: 640 }, many.slice(0, 12), async (page) => {
      await page.getByRole('button', { name: 'Start working' }).click();
      await page.getByRole('button', { name: 'Compare next task' }).click();
      await page.getByRole('button', { name: 'Pick it' }).waitFor();
      const reel = (await page.getByRole('region', { name: 'Task selection' }).boundingBox())!;
      const next = (await page.getByRole('list', { name: 'Up next' }).boundingBox())!;
      const composer = await composerBox(page);
      expect(reel.width).toBeLessThanOrEqual(680);
      // The reel ends where the composer begins, and the "Up next" list within it.
      expect(reel.y + reel.height).toBeLessThanOrEqual(composer.y + 1);
      expect(composer.y - (reel.y + reel.height)).toBeLessThan(40);
      expect(next.height).toBeGreaterThan(0);
      expect(next.y + next.height).toBeLessThanOrEqual(composer.y + 1);
      expect(composer.y + composer.height).toBeLessThanOrEqual(640);
      // Nothing scrolls: the window holds it all.
      expect(await page.evaluate(() => document.scrollingElement!.scrollHeight)).toBe(640);
    }));

  it('keeps the composer at the bottom of a wide window and each added task above it', () =>
    withList({ width: 1280, height: 800 }, many, async (page) => {
      const composer = await composerBox(page);
      expect(composer.y + composer.height).toBeLessThanOrEqual(800);
      expect(composer.y + composer.height).toBeGreaterThan(700);

      await page.keyboard.press('n');
      const input = page.getByRole('textbox', { name: 'Add a task to the list' });
      expect(await input.evaluate((el) => el === document.activeElement)).toBe(true);
      await input.fill('Water the ferns');
      await input.press('Enter');
      await page.locator('li[data-task-id]', { hasText: 'Water the ferns' }).waitFor();
      await expect.poll(async () => (await rowBox(page, 'Water the ferns')).y).toBeLessThan(800);
      const row = await rowBox(page, 'Water the ferns');
      const after = await composerBox(page);
      expect(row.y + row.height).toBeLessThanOrEqual(after.y - 12 + 1);
      expect(await input.inputValue()).toBe('');
      expect(await input.evaluate((el) => el === document.activeElement)).toBe(true);
    }));

  it('floats the composer 84 px above the bottom of a phone screen and spans it while typing', () =>
    withList({ width: 390, height: 800 }, ['Call the bank'], async (page) => {
      const composer = await composerBox(page);
      expect(composer.y + composer.height).toBeCloseTo(800 - 84, 0);
      expect(composer.x).toBeCloseTo(16, 0);

      await page.getByRole('textbox', { name: 'Add a task to the list' }).click();
      await expect.poll(async () => (await composerBox(page)).width).toBe(390);
      expect(await page.locator('.list-composing').count()).toBe(1);
      expect(await page.getByRole('button', { name: 'Start working' }).count()).toBe(0);
    }));

  it('hides crossed-off tasks and remembers the choice after a reload', () =>
    withList({ width: 1280, height: 800 }, ['Call the bank', 'Post the parcel'], async (page) => {
      // The handle crosses off from the keyboard; the pointer crosses by dragging.
      await page.getByRole('button', { name: 'Cross off: Call the bank' }).focus();
      await page.keyboard.press('Enter');
      await page.getByRole('button', { name: 'Cross off again to delete: Call the bank' }).waitFor();
      await page.getByRole('button', { name: 'Hide crossed off' }).click();
      await expect.poll(() => page.locator('li[data-task-id]:visible').count()).toBe(1);
      await page.reload();
      await page.getByRole('button', { name: 'Show crossed off' }).waitFor();
      expect(await page.locator('li[data-task-id]:visible').allInnerTexts()).toEqual([
        expect.stringContaining('Post the parcel'),
      ]);
    }));
});

// A list far longer than the window: only the rows near the view are drawn, and what a keyboard
// or screen reader user meets is still the whole list.
const TASKS = 200;
const long = Array.from({ length: TASKS }, (_, i) => `Task number ${i + 1}`);
const LONG_VIEW = { width: 1024, height: 700 };

const drawnRows = (page: Page) => page.locator('li[data-task-id]').count();

/** The label of the focused control when it is in a row, else null. */
const focusedInRow = (page: Page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    return el?.closest('li[data-task-id]') ? el.getAttribute('aria-label') : null;
  });

/** Presses `key` until the title button of `target` has focus; answers the row titles passed on the way. */
async function walk(page: Page, key: string, target: string): Promise<string[]> {
  const passed: string[] = [];
  for (let presses = 0; presses < TASKS * 6; presses++) {
    await page.keyboard.press(key);
    const title = await focusedInRow(page);
    // A row's title button is labelled with its title; its other controls say what they do.
    if (title?.startsWith('Task number ')) {
      if (passed.at(-1) !== title) passed.push(title);
      if (title === target) return passed;
    }
  }
  throw new Error(`${key} never reached ${target}; passed ${passed.join(', ')}`);
}

const numbered = (from: number, to: number) =>
  Array.from({ length: Math.abs(to - from) + 1 }, (_, i) => `Task number ${from + (to >= from ? i : -i)}`);

describe('a list longer than the window', { timeout: 120_000 }, () => {
  it('draws the rows near the view, each announced with its place among all the rows', () =>
    withList(LONG_VIEW, long, async (page) => {
      expect(await drawnRows(page)).toBeLessThan(TASKS / 2);
      const first = page.locator('li[data-task-id]', { hasText: 'Task number 1' }).first();
      expect([await first.getAttribute('aria-posinset'), await first.getAttribute('aria-setsize')]).toEqual([
        '1',
        String(TASKS),
      ]);

      // Further down, the rows drawn there count on from where they stand in the whole list.
      await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
      const last = page.locator('li[data-task-id]', { hasText: `Task number ${TASKS}` });
      await last.waitFor();
      expect([await last.getAttribute('aria-posinset'), await last.getAttribute('aria-setsize')]).toEqual([
        String(TASKS),
        String(TASKS),
      ]);
      expect(await drawnRows(page)).toBeLessThan(TASKS / 2);
    }));

  it('moves the keyboard focus row by row into rows that were not drawn, both ways', () =>
    withList(LONG_VIEW, long, async (page) => {
      expect(await page.getByRole('button', { name: 'Task number 90', exact: true }).count()).toBe(0);
      await page.getByRole('button', { name: 'Task number 1', exact: true }).focus();

      expect(await walk(page, 'Tab', 'Task number 90')).toEqual(numbered(2, 90));
      expect(await page.getByRole('button', { name: 'Task number 5', exact: true }).count()).toBe(0);
      expect(await walk(page, 'Shift+Tab', 'Task number 5')).toEqual(numbered(89, 5));
    }));

  it('scrolls a task added far below the view into sight above the composer, drawn as the page moves', () =>
    withList(LONG_VIEW, long, async (page) => {
      // Whether the new row is drawn as each scroll event arrives, ahead of the list's own listener:
      // a row drawn only on that event leaves a frame painted at the new place without it.
      await page.evaluate(() => {
        const seen: boolean[] = [];
        Object.assign(window, { rowAtScroll: seen });
        const rowDrawn = () =>
          Array.from(document.querySelectorAll('li[data-task-id]')).some((row) =>
            row.textContent?.includes('Water the ferns'),
          );
        window.addEventListener('scroll', () => seen.push(rowDrawn()), { capture: true });
      });
      const input = page.getByRole('textbox', { name: 'Add a task to the list' });
      await input.fill('Water the ferns');
      await input.press('Enter');
      const row = page.locator('li[data-task-id]', { hasText: 'Water the ferns' });
      await row.waitFor();
      await expect
        .poll(async () => {
          const box = await row.boundingBox();
          const composer = await page.locator('[data-composer]').boundingBox();
          return Boolean(box && composer && box.y >= 0 && box.y + box.height <= composer.y - 12 + 1);
        })
        .toBe(true);
      const seen = await page.evaluate(() => (window as unknown as { rowAtScroll: boolean[] }).rowAtScroll);
      expect(seen.length).toBeGreaterThan(0);
      expect(seen).not.toContain(false);
    }));
});
