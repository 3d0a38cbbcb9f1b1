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

const WIDE = { width: 1280, height: 800 };
const NARROW = { width: 390, height: 800 };

// The desktop shell's bridge object, as far as the frame reads it before any command is sent.
const DESKTOP_BRIDGE = `window.quorvDesktop = Object.freeze({ onLogin: () => () => {} });`;

async function withPage<T>(
  options: { viewport: { width: number; height: number }; desktop?: boolean },
  run: (page: Page) => Promise<T>,
): Promise<T> {
  const context = await browser.newContext({ viewport: options.viewport });
  try {
    const page = await context.newPage();
    await page.goto(`${server.url}/store-harness`);
    await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
    await page.evaluate(async () => {
      const store = (window as unknown as { quorvStore: Store }).quorvStore;
      await store.openOfflineDb();
      await store.ensureLocalRows();
      await store.runAction('guest', { kind: 'setup', timezone: 'UTC', titles: ['Water the plants', 'Call the bank'] });
    });
    if (options.desktop) await page.addInitScript(DESKTOP_BRIDGE);
    return await run(page);
  } finally {
    await context.close();
  }
}

const css = (page: Page, selector: string, property: string) =>
  page.locator(selector).first().evaluate((el, name) => getComputedStyle(el).getPropertyValue(name), property);

const column = '[data-layout] main#main-content >> xpath=..';

describe('the frame in a browser', () => {
  it('a wide window has the side bar, no bottom navigation and no title strip', () =>
    withPage({ viewport: WIDE }, async (page) => {
      await page.goto(`${server.url}/app/results`);
      const aside = page.locator('aside.sticky');
      await aside.waitFor();
      expect((await aside.boundingBox())!.width).toBe(264);
      expect((await aside.boundingBox())!.height).toBe(WIDE.height);
      expect(await css(page, 'aside.sticky', 'padding-top')).toBe('28px');
      expect(await css(page, '.mobile-navigation', 'display')).toBe('none');
      expect(await page.locator('.desktop-titlebar').count()).toBe(0);
      expect(await css(page, column, 'padding-top')).toBe('0px');
      expect(await css(page, '#main-content', 'padding-bottom')).toBe('32px');

      const quickAdd = page.getByRole('button', { name: 'Quick add tasks' });
      expect(await css(page, 'button[aria-label="Quick add tasks"]', 'position')).toBe('fixed');
      const box = (await quickAdd.boundingBox())!;
      expect(WIDE.width - (box.x + box.width)).toBe(32);
      expect(WIDE.height - (box.y + box.height)).toBe(32);

      await page.getByRole('button', { name: 'Collapse sidebar' }).click();
      await expect.poll(async () => (await aside.boundingBox())!.width).toBe(76);
    }));

  it('a narrow window has the floating bottom navigation, which steps aside for the list composer', () =>
    withPage({ viewport: NARROW }, async (page) => {
      await page.goto(`${server.url}/app/settings`);
      const nav = page.getByRole('navigation', { name: 'Mobile navigation' });
      await nav.waitFor();
      const box = (await nav.boundingBox())!;
      expect(box.height).toBe(60);
      expect(box.x).toBe(16);
      expect(NARROW.width - (box.x + box.width)).toBe(16);
      expect(NARROW.height - (box.y + box.height)).toBe(12);
      expect(await page.locator('aside.sticky').count()).toBe(0);
      expect(await css(page, '#main-content', 'padding-bottom')).toBe('112px');
      expect(await nav.getByRole('link', { name: 'More' }).getAttribute('aria-current')).toBe('page');

      await page.evaluate(() => {
        const composer = document.createElement('div');
        composer.className = 'list-composing';
        document.body.append(composer);
      });
      await expect.poll(() => nav.isVisible()).toBe(false);
    }));

  it('the skip link appears only when it takes keyboard focus', () =>
    withPage({ viewport: WIDE }, async (page) => {
      await page.goto(`${server.url}/app/results`);
      const skip = page.getByRole('link', { name: 'Skip to content' });
      await skip.waitFor({ state: 'attached' });
      expect((await skip.boundingBox())!.width).toBeLessThanOrEqual(1);
      await page.keyboard.press('Tab');
      expect(await skip.evaluate((el) => el === document.activeElement)).toBe(true);
      expect((await skip.boundingBox())!.width).toBeGreaterThan(20);
    }));
});

describe('the frame in the desktop shell', () => {
  it('draws the drag strip and keeps the page clear of it', () =>
    withPage({ viewport: WIDE, desktop: true }, async (page) => {
      await page.goto(`${server.url}/app/results`);
      const strip = page.locator('.desktop-titlebar');
      await strip.waitFor({ state: 'attached' });
      expect(await page.evaluate(() => document.documentElement.classList.contains('desktop-shell'))).toBe(true);
      const box = (await strip.boundingBox())!;
      expect(box).toEqual({ x: 0, y: 0, width: WIDE.width, height: 38 });
      expect(await css(page, '.desktop-titlebar', 'z-index')).toBe('100');
      expect(await css(page, '.desktop-titlebar', 'user-select')).toBe('none');
      expect(await strip.getAttribute('aria-hidden')).toBe('true');
      await page.locator('aside.sticky').waitFor();
      expect(await css(page, 'aside.sticky', 'padding-top')).toBe('52px');
      expect(await css(page, column, 'padding-top')).toBe('38px');
    }));

  it('in focus mode the account bar clears the window buttons and rises above the strip', () =>
    withPage({ viewport: WIDE, desktop: true }, async (page) => {
      await page.goto(`${server.url}/app/focus`);
      const bar = page.locator('.auth-header');
      await bar.waitFor();
      expect(await css(page, '.auth-header', 'padding-left')).toBe('90px');
      expect(await css(page, column, 'padding-top')).toBe('0px');
      const settings = bar.getByRole('link', { name: 'Settings' });
      expect(await css(page, '.auth-header a[href="/app/settings"]', 'z-index')).toBe('101');
      // The link lies under the strip, yet the pointer reaches it first.
      const link = (await settings.boundingBox())!;
      expect(link.y).toBeLessThan(38);
      const hit = await page.evaluate(
        ({ x, y }) => document.elementFromPoint(x, y)?.closest('a')?.getAttribute('href') ?? null,
        { x: link.x + link.width / 2, y: link.y + link.height / 2 },
      );
      expect(hit).toBe('/app/settings');
    }));
});
