import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { launchBrowser } from './support/browser';
import { openStoreHarness, type Store } from './support/journey';
import { serveBuild } from './support/server';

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

async function withPage<T>(viewport: { width: number; height: number }, run: (page: Page) => Promise<T>): Promise<T> {
  const context: BrowserContext = await browser.newContext({ viewport });
  try {
    return await run(await context.newPage());
  } finally {
    await context.close();
  }
}

/** The brain dump as stored, read through the store in a second page of the same browser profile. */
async function storedBrainDump(page: Page) {
  const reader = await page.context().newPage();
  try {
    await openStoreHarness(reader, server.url);
    return await reader.evaluate(async () => {
      const store = (window as unknown as { quorvStore: Store }).quorvStore;
      await store.openOfflineDb();
      const onboarding = (await store.activeWorkspaceRow())?.onboarding;
      return { tasks: onboarding?.tasks ?? [], draft: onboarding?.draft ?? '' };
    });
  } finally {
    await reader.close();
  }
}

const WIDE = { width: 1280, height: 800 };
const NARROW = { width: 390, height: 800 };

const flow = (page: Page) => page.getByRole('region', { name: 'Onboarding' });
const heading = (page: Page) => page.getByRole('heading', { level: 1 });

describe('the first-run flow in a browser', () => {
  it('ignores Alt+Space while it is shown, so no capture dialog pops up over the list afterwards', () =>
    withPage(WIDE, async (page) => {
      await page.goto(`${server.url}/app/list`);
      await flow(page).waitFor();
      await page.keyboard.press('Alt+Space');
      await page.getByRole('button', { name: 'I know the method, skip to my brain dump' }).click();
      const input = page.getByRole('textbox', { name: 'New task' });
      await input.fill('Water the plants');
      await page.getByRole('button', { name: 'Add 1 to my list' }).click();
      await page.getByRole('heading', { name: 'Your list is ready.' }).waitFor();

      await page.getByRole('button', { name: 'Add more first' }).click();
      const composer = page.getByRole('textbox', { name: 'Add a task to the list' });
      await expect.poll(() => composer.evaluate((el) => el === document.activeElement)).toBe(true);
      await page.waitForTimeout(300);
      expect(await page.getByRole('dialog').count()).toBe(0);
      expect(await page.locator('[data-capture-open]').count()).toBe(0);
      // Outside the flow the browser's Alt+Space opens the capture dialog as before.
      await page.locator('body').click({ position: { x: 700, y: 300 } });
      await page.keyboard.press('Alt+Space');
      await page.getByRole('dialog').waitFor();
    }));

  it(
    'keeps the brain dump across a reload, sets the list up and starts the first pass',
    () =>
      withPage(WIDE, async (page) => {
        await page.goto(`${server.url}/app/list`);
        await flow(page).waitFor();
        expect(await flow(page).evaluate((el) => el.classList.contains('dark'))).toBe(true);
        // The flow fills at least the viewport.
        expect((await flow(page).boundingBox())!.height).toBeGreaterThanOrEqual(WIDE.height);

        await page.getByRole('button', { name: 'I know the method, skip to my brain dump' }).click();
        const input = page.getByRole('textbox', { name: 'New task' });
        await expect.poll(() => input.evaluate((el) => el === document.activeElement)).toBe(true);
        await input.fill('Water the plants');
        await input.press('Enter');
        await input.fill('Call the bank');
        await page.getByRole('button', { name: 'Add 2 to my list' }).waitFor();
        // Each change is saved as it is made; the reload waits for the last save to land, as a
        // person's would, so a busy machine does not turn this into a race.
        await expect.poll(() => storedBrainDump(page)).toEqual({ tasks: ['Water the plants'], draft: 'Call the bank' });

        await page.reload();
        await flow(page).waitFor();
        await expect
          .poll(() => page.getByRole('list', { name: 'Task drafts' }).getByRole('listitem').allTextContents())
          .toEqual(['Water the plants']);
        expect(await input.inputValue()).toBe('Call the bank');

        await page.getByRole('button', { name: 'Add 2 to my list' }).click();
        await page.getByRole('heading', { name: 'Your list is ready.' }).waitFor();
        expect(await heading(page).evaluate((el) => el === document.activeElement)).toBe(true);
        await page.getByText('2 tasks added').waitFor();

        await page.getByRole('button', { name: 'Start my first pass' }).click();
        await expect.poll(() => new URL(page.url()).pathname).toBe('/app/list');
        await expect.poll(() => flow(page).count()).toBe(0);
      }),
    // A reload and the reads of the store: room for a busy machine.
    60_000,
  );

  it.each([
    { start: '/app/setup', tasks: ['Only task'], lands: '/app/focus' },
    { start: '/app/list', tasks: ['Only task'], lands: '/app/focus' },
    { start: '/app/setup', tasks: ['First', 'Second'], lands: '/app/list' },
  ])('from $start, the first pass over $tasks opens $lands', ({ start, tasks, lands }) =>
    withPage(WIDE, async (page) => {
      await page.goto(`${server.url}${start}`);
      await page.getByRole('button', { name: 'I know the method, skip to my brain dump' }).click();
      const input = page.getByRole('textbox', { name: 'New task' });
      for (const title of tasks) {
        await input.fill(title);
        await input.press('Enter');
      }
      await page.getByRole('button', { name: `Add ${tasks.length} to my list` }).click();
      await page.getByRole('button', { name: 'Start my first pass' }).click();
      await expect.poll(() => flow(page).count()).toBe(0);
      // Let any competing redirect settle before reading where the window ended up.
      await page.waitForTimeout(300);
      expect(new URL(page.url()).pathname).toBe(lands);
    }),
  );

  it.each([
    { name: 'wide', viewport: WIDE, placement: 'beside' },
    { name: 'narrow', viewport: NARROW, placement: 'above' },
  ])('on a $name window the picture sits $placement the text', ({ viewport, placement }) =>
    withPage(viewport, async (page) => {
      await page.goto(`${server.url}/app/setup`);
      await page.getByRole('button', { name: /Show me how/ }).click();
      await page.getByText('Rule 1 of 3').waitFor();
      const picture = (await page.locator('[data-illustration="1"]').boundingBox())!;
      const title = (await heading(page).boundingBox())!;
      if (placement === 'beside') {
        expect(picture.x + picture.width).toBeLessThanOrEqual(title.x);
      } else {
        expect(picture.y + picture.height).toBeLessThanOrEqual(title.y);
      }
      // The progress image marks the first of four bars.
      await expect.poll(() => page.getByRole('img', { name: 'Step 1 of 4' }).locator('[data-reached]').count()).toBe(1);
    }),
  );
});
