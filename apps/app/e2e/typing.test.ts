import { describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { journey, openStoreHarness, type Store } from './support/journey';

// Typing into the entries while every store write takes 400 ms, as on a busy machine: every
// keystroke must land in the field and every title must be saved as typed, in order.
const env = journey();

const STORE_DELAY_MS = 400;
const TITLES = [
  'Papa quebec romeo',
  'Sierra tango uniform',
  'Victor whiskey xray',
  'Yankee zulu alpha',
  'Bravo charlie delta',
  'Echo foxtrot golf',
  'Hotel india juliet',
  'Kilo lima mike',
  'November oscar papa',
  'Survive the update',
];

async function withSlowStore<T>(run: (page: Page, context: BrowserContext) => Promise<T>): Promise<T> {
  const context = await env.browser().newContext({ viewport: { width: 1280, height: 800 } });
  // Set before any page script runs: the store reads it once as it loads.
  await context.addInitScript(
    (ms) => sessionStorage.setItem('quorvanel.automation.storeDelayMs', String(ms)),
    STORE_DELAY_MS,
  );
  // A storage that refuses writes while the page's flag is up, as a full disk would.
  await context.addInitScript(() => {
    const refuse = (original: (...args: never[]) => unknown) =>
      function (this: unknown, ...args: never[]) {
        if ((window as unknown as { refuseWrites?: boolean }).refuseWrites)
          throw new DOMException('The disk is full', 'QuotaExceededError');
        return original.apply(this, args);
      };
    IDBObjectStore.prototype.put = refuse(IDBObjectStore.prototype.put) as typeof IDBObjectStore.prototype.put;
    IDBObjectStore.prototype.add = refuse(IDBObjectStore.prototype.add) as typeof IDBObjectStore.prototype.add;
  });
  try {
    return await run(await context.newPage(), context);
  } finally {
    await context.close();
  }
}

/** The stored titles of the guest workspace in list order, read through the store in a page of its own. */
async function storedTitles(context: BrowserContext): Promise<string[]> {
  const page = await context.newPage();
  try {
    await openStoreHarness(page, env.url());
    return await page.evaluate(async () => {
      const store = (window as unknown as { quorvStore: Store }).quorvStore;
      await store.openOfflineDb();
      const row = await store.offlineDb.workspaces.get('guest');
      return [...(row?.local.tasks ?? [])].sort((a, b) => a.position - b.position).map((task) => task.title);
    });
  } finally {
    await page.close();
  }
}

/** The list of one task, "Call mum", with the composer focused. */
async function openList(page: Page) {
  await openStoreHarness(page, env.url());
  await page.evaluate(async () => {
    const store = (window as unknown as { quorvStore: Store }).quorvStore;
    await store.openOfflineDb();
    await store.ensureLocalRows();
    await store.runAction('guest', { kind: 'setup', timezone: 'UTC', titles: ['Call mum'] });
  });
  await page.goto(`${env.url()}/app/list`);
  const input = page.getByRole('textbox', { name: 'Add a task to the list' });
  await input.click();
  return input;
}

async function typeTitles(page: Page, titles: readonly string[]): Promise<void> {
  for (const title of titles) {
    await page.keyboard.type(title, { delay: 15 });
    await page.keyboard.press('Enter');
  }
}

// Ten saves of 400 ms each and a person's pace of typing, on a machine that may be busy.
describe('typing while the store is slow', { timeout: 240_000 }, () => {
  it('saves ten titles typed back to back in the composer, each as typed, in order', () =>
    withSlowStore(async (page, context) => {
      const input = await openList(page);
      await typeTitles(page, TITLES);
      await page.locator('li[data-task-id]', { hasText: TITLES.at(-1) }).waitFor({ timeout: 150_000 });
      expect(await storedTitles(context)).toEqual(['Call mum', ...TITLES]);
      expect(await input.inputValue()).toBe('');
    }));

  it('keeps ten brain dump titles typed back to back, each as typed, in order', () =>
    withSlowStore(async (page, context) => {
      await page.goto(`${env.url()}/app/list`);
      await page.getByRole('button', { name: 'I know the method, skip to my brain dump' }).click();
      const input = page.getByRole('textbox', { name: 'New task' });
      await expect.poll(() => input.evaluate((el) => el === document.activeElement)).toBe(true);
      await typeTitles(page, TITLES);
      const drafts = page.getByRole('list', { name: 'Task drafts' }).getByRole('listitem');
      await expect.poll(() => drafts.allTextContents()).toEqual(TITLES);
      await page.getByRole('button', { name: 'Add 10 to my list' }).click();
      await page.getByRole('heading', { name: 'Your list is ready.' }).waitFor({ timeout: 20_000 });
      expect(await storedTitles(context)).toEqual(TITLES);
    }));

  it('gives a title whose save failed back to the composer, and saves it on the next try', () =>
    withSlowStore(async (page, context) => {
      const input = await openList(page);
      await page.evaluate(() => ((window as unknown as { refuseWrites: boolean }).refuseWrites = true));
      await typeTitles(page, ['Renew the passport']);
      expect(await input.inputValue()).toBe('');
      await expect.poll(() => input.inputValue()).toBe('Renew the passport');
      await page.evaluate(() => ((window as unknown as { refuseWrites: boolean }).refuseWrites = false));
      await page.keyboard.press('Enter');
      await expect.poll(() => storedTitles(context)).toEqual(['Call mum', 'Renew the passport']);
      expect(await input.inputValue()).toBe('');
    }));
});
