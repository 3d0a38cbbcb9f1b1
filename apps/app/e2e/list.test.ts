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
