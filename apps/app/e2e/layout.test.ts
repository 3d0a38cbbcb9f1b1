import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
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

// The desktop shell's bridge object, as far as the frame uses it: every subscription ("on…") ends
// at once and every other member answers nothing, so the main window's publishers and listeners
// (login, capture, focus) all find what they call.
const DESKTOP_BRIDGE = `window.quorvDesktop = new Proxy({}, {
  get: (_, name) => (typeof name === 'string' && name.startsWith('on') ? () => () => {} : () => new Promise(() => {})),
});`;

// The shell's own bridge script (a C++ raw string literal around the script) with the main role,
// over a stand-in engine handler that records each command and leaves every answer pending.
const bridgeScript = (() => {
  const file = fileURLToPath(new URL('../../../shell/src/core/bridge/bridge.js.inc', import.meta.url));
  const lines = readFileSync(file, 'utf8').split('\n');
  const open = lines.findIndex((line) => line.startsWith('R"quorvjs('));
  const close = lines.findIndex((line) => line.startsWith(')quorvjs"'));
  const script = lines
    .slice(open + 1, close)
    .join('\n')
    .replace('__QUORV_ROLE__', JSON.stringify('main'))
    .replace('__QUORV_APPEARANCE__', JSON.stringify('system'));
  const engine = `window.quorvPosted = [];
    window.webkit = { messageHandlers: { quorvInvoke: { postMessage(message) {
      window.quorvPosted.push(message.command);
      return new Promise(() => {});
    } } } };`;
  return `${engine}\n${script}`;
})();

async function withPage<T>(
  options: { viewport: { width: number; height: number }; desktop?: boolean | 'bridge' },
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
    if (options.desktop) await page.addInitScript(options.desktop === 'bridge' ? bridgeScript : DESKTOP_BRIDGE);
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

const column = '[data-layout] main#main-content >> xpath=../..';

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
      // Quick add floats at the top right of the page area, clear of the bar.
      const barBox = (await bar.boundingBox())!;
      const quickAdd = (await page.getByRole('button', { name: 'Quick add tasks' }).boundingBox())!;
      expect(quickAdd.y - (barBox.y + barBox.height)).toBe(16);
      expect(WIDE.width - (quickAdd.x + quickAdd.width)).toBe(48);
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

describe('room for the shell’s window buttons', () => {
  // What the shell marks on the root element at document start for the desktop's button layout.
  const marks = (side: string, width: number) =>
    `${DESKTOP_BRIDGE}
    new MutationObserver((_, observer) => {
      const root = document.documentElement;
      if (!root) return;
      root.dataset.windowButtons = ${JSON.stringify(side)};
      root.style.setProperty('--desktop-window-buttons-width', '${width}px');
      observer.disconnect();
    }).observe(document, { childList: true });`;

  it.each([
    ['left', 114, '114px', '20px'],
    ['right', 50, '20px', '50px'],
  ])(
    'buttons on the %s: the focus-mode account bar and the onboarding header keep that side free',
    (side, width, left, right) =>
      withPage({ viewport: WIDE }, async (page) => {
        await page.addInitScript(marks(side, width));
        await page.goto(`${server.url}/app/focus`);
        await page.locator('.auth-header').waitFor();
        expect(await css(page, '.auth-header', 'padding-left')).toBe(left);
        expect(await css(page, '.auth-header', 'padding-right')).toBe(right);
        // A fresh device shows the first-run flow.
        const fresh = await browser.newContext({ viewport: WIDE });
        try {
          const first = await fresh.newPage();
          await first.addInitScript(marks(side, width));
          await first.goto(`${server.url}/app/list`);
          await first.locator('.onboarding-header').waitFor();
          expect(await css(first, '.onboarding-header', side === 'left' ? 'padding-left' : 'padding-right')).toBe(
            `${width}px`,
          );
        } finally {
          await fresh.close();
        }
      }),
    60_000,
  );
});

describe('the error notice in the desktop shell', () => {
  const posted = (page: Page) =>
    page.evaluate(() => (window as unknown as { quorvPosted: string[] }).quorvPosted.slice());

  it('a "Once" date before the form’s minimum reaches the reducer, whose message a click at the toast’s centre dismisses', () =>
    withPage({ viewport: WIDE, desktop: 'bridge' }, async (page) => {
      await page.goto(`${server.url}/app/list`);
      await page.getByRole('textbox', { name: 'Add a task to the list' }).fill('Renew the passport');
      await page.getByRole('button', { name: 'Add later' }).click();
      const dialog = page.getByRole('dialog');
      const date = dialog.getByLabel('First lands');
      const min = await date.getAttribute('min', { timeout: 5000 });
      expect(min).toMatch(/^\d{4}-\d{2}-\d{2}$/);
      // The form does not check the date itself: the reducer refuses it with its own words.
      await date.fill('2001-02-03');
      await dialog.locator('button[type="submit"]').click();
      // The dialog keeps the rest of the page from assistive technology, so the toast is found by its role attribute.
      const toast = page.locator('[role="alert"]', { hasText: 'Choose today or a future date' });
      await toast.waitFor();
      await dialog
        .getByText('Could not save. Your draft is still here. Check the message above and try again.')
        .waitFor();
      await dialog.getByRole('button', { name: 'Cancel' }).click();
      await dialog.waitFor({ state: 'detached' });

      // The toast sits below the title strip, so its button takes the click, not the window drag.
      const dismiss = (await toast.getByRole('button', { name: 'Dismiss error' }).boundingBox())!;
      const centre = { x: dismiss.x + dismiss.width / 2, y: dismiss.y + dismiss.height / 2 };
      // Once the closed dialog has given the page its pointer back, the button is what lies at its centre.
      await expect
        .poll(() => page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.closest('button')?.ariaLabel, centre))
        .toBe('Dismiss error');
      expect(dismiss.y).toBeGreaterThanOrEqual(38);
      await page.mouse.click(centre.x, centre.y);
      await toast.waitFor({ state: 'detached' });
      expect((await posted(page)).filter((command) => command === 'plugin:window|start_dragging')).toEqual([]);
    }));
});

describe('window dragging through the bridge script', () => {
  const posted = (page: Page) =>
    page.evaluate(() => (window as unknown as { quorvPosted: string[] }).quorvPosted.slice());
  const drags = async (page: Page) =>
    (await posted(page)).filter((command) => command === 'plugin:window|start_dragging');

  it('a primary press on the strip drags the window; another button does not', () =>
    withPage({ viewport: WIDE, desktop: 'bridge' }, async (page) => {
      await page.goto(`${server.url}/app/results`);
      await page.locator('aside.sticky').waitFor();
      await page.mouse.move(640, 12);
      await page.mouse.down({ button: 'right' });
      await page.mouse.up({ button: 'right' });
      expect(await drags(page)).toEqual([]);
      await page.mouse.down();
      await page.mouse.up();
      expect(await drags(page)).toEqual(['plugin:window|start_dragging']);
    }));

  it('the account bar’s Settings link under the strip follows the link instead', () =>
    withPage({ viewport: WIDE, desktop: 'bridge' }, async (page) => {
      await page.goto(`${server.url}/app/focus`);
      const settings = page.locator('.auth-header').getByRole('link', { name: 'Settings' });
      await settings.waitFor();
      const box = (await settings.boundingBox())!;
      expect(box.y).toBeLessThan(38);
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      await page.waitForURL(/\/app\/settings$/);
      expect(await drags(page)).toEqual([]);
    }));
});

describe('the update banner in the desktop shell', () => {
  // A shell that has an update ready from the start; every other member as in DESKTOP_BRIDGE.
  const READY_BRIDGE = `window.quorvDesktop = new Proxy({}, {
    get: (_, name) =>
      name === 'getUpdateState'
        ? () => Promise.resolve({ status: 'ready', version: '0.17.0' })
        : typeof name === 'string' && name.startsWith('on')
          ? () => () => {}
          : () => new Promise(() => {}),
  });`;

  it.each([
    ['wide', WIDE],
    ['narrow', NARROW],
  ])('on a %s window leaves the list’s “Start working” whole and first under the pointer', (_, viewport) =>
    withPage({ viewport }, async (page) => {
      await page.addInitScript(READY_BRIDGE);
      await page.goto(`${server.url}/app/list`);
      await page.getByRole('button', { name: 'Restart to update' }).waitFor();
      const start = page.getByRole('button', { name: 'Start working' });
      await start.waitFor();
      // The centre and a point just inside each edge's middle must all reach the button itself.
      const reached = await start.evaluate((button) => {
        const r = button.getBoundingClientRect();
        const x = r.left + r.width / 2;
        const y = r.top + r.height / 2;
        const points = [
          [x, y],
          [r.left + 2, y],
          [r.right - 2, y],
          [x, r.top + 2],
          [x, r.bottom - 2],
        ];
        const whose = (el: Element | null) =>
          button.contains(el)
            ? 'Start working'
            : (el?.closest('[aria-label]')?.getAttribute('aria-label') ?? el?.tagName);
        const inView = r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth;
        return { inView, hits: points.map(([px, py]) => whose(document.elementFromPoint(px!, py!))) };
      });
      expect(reached).toEqual({ inView: true, hits: Array(5).fill('Start working') });
      await start.click({ trial: true, timeout: 5000 });
    }),
  );
});
