import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Browser, Locator, Page } from 'playwright-core';
import { launchBrowser } from './support/browser';
import { serveBuild } from './support/server';

// The main journeys with the keyboard alone, in Chromium: after every transition and every
// dialog closed with Escape, keyboard focus is on what the user acts on next, never on the page.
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

async function withPage<T>(run: (page: Page) => Promise<T>, viewport = { width: 1280, height: 800 }): Promise<T> {
  const context = await browser.newContext({ viewport });
  try {
    return await run(await context.newPage());
  } finally {
    await context.close();
  }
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

/** Waits until `target` holds focus; a failure names what holds it instead. */
async function expectFocusOn(page: Page, target: Locator) {
  await target.waitFor({ timeout: 8000 });
  await expect.poll(async () => ((await isFocused(target)) ? 'target' : await focused(page))).toBe('target');
}

/** Waits until the reel's answers take a key (the reading time has passed). */
const answersOpen = (page: Page) =>
  page.waitForFunction(
    () => document.querySelector('section[aria-label="Task selection"] button[aria-disabled="false"]') !== null,
  );

describe('keyboard journeys in a browser', () => {
  it('onboarding, choosing, focus, crossing off and Done: focus always lands on what comes next', () =>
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
    }));
});
