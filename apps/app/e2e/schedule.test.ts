import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser } from './support/browser';
import { serveBuild } from './support/server';

// The coming-up screen and the schedule editor with real styles and the real store in Chromium.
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

async function withComingUp<T>(
  viewport: { width: number; height: number },
  run: (page: Page) => Promise<T>,
): Promise<T> {
  const context = await browser.newContext({ viewport });
  try {
    const page = await context.newPage();
    await page.goto(`${server.url}/store-harness`);
    await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
    await page.evaluate(async () => {
      const store = (window as unknown as { quorvStore: Store }).quorvStore;
      await store.openOfflineDb();
      await store.ensureLocalRows();
      await store.runAction('guest', { kind: 'setup', timezone: 'UTC', titles: ['Water the plants'] });
      await store.runAction('guest', {
        kind: 'schedule-save',
        schedule: {
          id: '00000000-0000-4000-8000-00000000cafe',
          title: 'Review the budget',
          rule: { frequency: 'year', interval: 1, firstDate: '9000-06-15' },
        },
      });
    });
    await page.goto(`${server.url}/app/coming-up`);
    await page.getByRole('heading', { level: 1, name: 'Scheduled' }).waitFor();
    return await run(page);
  } finally {
    await context.close();
  }
}

// Lets the dialog's entering animation finish before measuring it.
const settled = (page: Page) =>
  page.waitForFunction(() =>
    document
      .querySelector('[data-slot="dialog-content"]')
      ?.getAnimations()
      .every((a) => a.playState === 'finished'),
  );

const box = async (page: Page, selector: string) => {
  const found = await page.locator(selector).first().boundingBox();
  if (!found) throw new Error(`${selector} is not laid out`);
  return found;
};

describe('the coming-up screen in a browser', () => {
  it('opens a row’s editor centred and at most 460 px wide on a wide window', () =>
    withComingUp({ width: 1280, height: 800 }, async (page) => {
      await page.getByText('1 scheduled · 1 repeat').waitFor();
      expect(await page.getByRole('heading', { level: 2 }).textContent()).toBe('June 9000');
      const row = await box(page, 'button:has-text("Review the budget")');
      expect(row.height).toBeGreaterThanOrEqual(80);

      await page.getByRole('button', { name: /Review the budget/ }).click();
      const dialog = page.getByRole('dialog');
      await dialog.getByRole('heading', { name: 'Change schedule' }).waitFor();
      // The first focusable control takes the focus for an existing schedule.
      expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Cancel');
      await settled(page);
      const popup = await box(page, '[data-slot="dialog-content"]');
      expect(popup.width).toBeCloseTo(460, 0);
      expect(popup.x + popup.width / 2).toBeCloseTo(640, 0);
      expect(await dialog.getByText('Every year on Jun 15').isVisible()).toBe(true);
      expect(await dialog.locator('time').evaluateAll((times) => times.map((t) => t.getAttribute('datetime')))).toEqual(
        ['9000-06-15', '9001-06-15', '9002-06-15', '9003-06-15'],
      );
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
    }));

  it('adds a schedule from a bottom sheet on a narrow window', () =>
    withComingUp({ width: 390, height: 800 }, async (page) => {
      await page.getByRole('button', { name: 'Add for later…' }).click();
      const dialog = page.getByRole('dialog');
      await dialog.getByRole('heading', { name: 'Add later' }).waitFor();
      await settled(page);
      const sheet = await box(page, '[data-slot="dialog-content"]');
      expect(sheet.x).toBe(0);
      expect(sheet.width).toBe(390);
      expect(sheet.y + sheet.height).toBeCloseTo(800, 0);
      expect(sheet.height).toBeLessThanOrEqual(800 * 0.92 + 1);
      const radius = await page
        .locator('[data-slot="dialog-content"]')
        .evaluate((el) => [getComputedStyle(el).borderTopLeftRadius, getComputedStyle(el).borderBottomLeftRadius]);
      expect(radius).toEqual(['20px', '0px']);
      expect(await page.evaluate(() => document.activeElement?.getAttribute('data-slot'))).toBe('dialog-content');

      await dialog.getByRole('textbox', { name: 'Scheduled task title' }).fill('Renew the passport');
      await dialog.getByRole('button', { name: /^Next month/ }).click();
      await dialog.getByRole('button', { name: 'Schedule task' }).click();
      await dialog.waitFor({ state: 'detached' });
      // The screen follows the stored schedules, which land a moment after the dialog closes.
      await page.getByText('2 scheduled · 1 repeat').waitFor();
      await page.getByRole('button', { name: /Renew the passport/ }).waitFor();
    }));
});
