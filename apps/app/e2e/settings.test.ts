import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser } from './support/browser';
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

type Store = typeof import('../src/store');

/** A guest workspace in the real local database, then the settings page over it. */
async function withSettings<T>(run: (page: Page) => Promise<T>): Promise<T> {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  try {
    const page = await context.newPage();
    await page.goto(`${server.url}/store-harness`);
    await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
    await page.evaluate(async () => {
      const store = (window as unknown as { quorvStore: Store }).quorvStore;
      await store.openOfflineDb();
      await store.ensureLocalRows();
      await store.runAction('guest', { kind: 'setup', timezone: 'UTC', titles: ['Water the plants'] });
    });
    await page.goto(`${server.url}/app/settings`);
    await page.getByRole('heading', { level: 1, name: 'Settings' }).waitFor();
    return await run(page);
  } finally {
    await context.close();
  }
}

const css = (page: Page, selector: string, property: string) =>
  page
    .locator(selector)
    .first()
    .evaluate((el, name) => getComputedStyle(el).getPropertyValue(name), property);

describe('the settings screen in a browser', () => {
  it('keeps workspace choices in the local store across a reload', () =>
    withSettings(async (page) => {
      const week = page.getByRole('combobox', { name: 'Week starts on' });
      expect(await week.inputValue()).toBe('1');
      await week.selectOption('0');
      await page.getByRole('combobox', { name: 'Focus method' }).selectOption('stand-out');
      await expect.poll(() => page.getByRole('combobox', { name: 'Focus method' }).isEnabled()).toBe(true);
      await page.reload();
      await page.getByRole('heading', { level: 1, name: 'Settings' }).waitFor();
      expect(await page.getByRole('combobox', { name: 'Week starts on' }).inputValue()).toBe('0');
      expect(await page.getByRole('combobox', { name: 'Focus method' }).inputValue()).toBe('stand-out');
    }));

  it('draws its selects without the native arrow, with a chevron that lets clicks through', () =>
    withSettings(async (page) => {
      const select = 'select[aria-label="Pick delay"]';
      expect(await css(page, select, 'appearance')).toBe('none');
      expect(await css(page, select, 'padding-right')).toBe('36px');
      expect(await css(page, select, 'padding-left')).toBe('12px');
      expect(await css(page, `${select} + svg`, 'pointer-events')).toBe('none');
      expect(await page.getByRole('button', { name: 'Quick add shortcut' }).count()).toBe(0);
    }));
});
