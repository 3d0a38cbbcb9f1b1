import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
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

async function harness(context: BrowserContext): Promise<Page> {
  const page = await context.newPage();
  await page.goto(`${server.url}/store-harness`);
  await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
  return page;
}

// Pages show the first-run flow until the workspace is set up; route journeys start from a set-up one.
async function configured(context: BrowserContext): Promise<Page> {
  const page = await harness(context);
  await page.evaluate(async () => {
    const store = (window as unknown as { quorvStore: Store }).quorvStore;
    await store.openOfflineDb();
    await store.ensureLocalRows();
    await store.runAction('guest', { kind: 'setup', timezone: 'UTC', titles: ['First task'] });
  });
  return page;
}

async function withContext<T>(run: (context: BrowserContext) => Promise<T>): Promise<T> {
  const context = await browser.newContext();
  try {
    return await run(context);
  } finally {
    await context.close();
  }
}

describe('the store in a real browser database', () => {
  it('keeps an action and its queued entry across a reload', () =>
    withContext(async (context) => {
      const page = await harness(context);
      await page.evaluate(async () => {
        const store = (window as unknown as { quorvStore: Store }).quorvStore;
        await store.openOfflineDb();
        await store.ensureLocalRows();
        await store.runAction('guest', { kind: 'setup', timezone: 'UTC', titles: ['Water the plants'] });
      });
      await page.reload({ waitUntil: 'domcontentloaded' });
      await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
      const after = await page.evaluate(async () => {
        const store = (window as unknown as { quorvStore: Store }).quorvStore;
        await store.openOfflineDb();
        const row = await store.offlineDb.workspaces.get('guest');
        const outbox = await store.outboxOf('guest');
        return { titles: row?.local.tasks.map((t) => t.title), kinds: outbox.map((e) => e.action.kind) };
      });
      expect(after).toEqual({ titles: ['Water the plants'], kinds: ['setup'] });
    }));

  it('serialises work under one web lock name in the browser', () =>
    withContext(async (context) => {
      const page = await harness(context);
      const order = await page.evaluate(async () => {
        const store = (window as unknown as { quorvStore: Store }).quorvStore;
        const seen: string[] = [];
        const slow = store.withLock('quorv-sync:u1', async () => {
          seen.push('first:start');
          await new Promise((resolve) => setTimeout(resolve, 50));
          seen.push('first:end');
        });
        const fast = store.withLock('quorv-sync:u1', async () => {
          seen.push('second');
        });
        await Promise.all([slow, fast]);
        return seen;
      });
      expect(order).toEqual(['first:start', 'first:end', 'second']);
    }));
});

/** Waits until the main window shows the page at `path` (relative to /app) with content in it. */
async function showing(page: Page, path: string): Promise<void> {
  await page.waitForFunction(
    (expected) =>
      location.pathname === expected && (document.getElementById('main-content')?.childElementCount ?? 0) > 0,
    `/app${path}`,
  );
}

describe('routes of the main window', () => {
  it.each(['/app', '/app/', '/app/unknown', '/app/goal'])('%s lands on /app/list by replacement', (start) =>
    withContext(async (context) => {
      const page = await configured(context);
      await page.goto(`${server.url}${start}`);
      await showing(page, '/list');
      await page.goBack();
      expect(new URL(page.url()).pathname).toBe('/store-harness');
    }),
  );

  it('shows an unavailable project with its reference', () =>
    withContext(async (context) => {
      const page = await configured(context);
      await page.goto(`${server.url}/app/projects/abc`);
      await page.getByRole('heading', { name: 'Project unavailable' }).waitFor();
      await expect
        .poll(() => page.locator('main main p').textContent())
        .toBe('This workspace does not support projects yet. Project reference: abc');
      await page.getByRole('link', { name: 'Open your task list' }).click();
      await showing(page, '/list');
    }));

  it('renders the main application in a browser without the desktop marks', () =>
    withContext(async (context) => {
      const page = await configured(context);
      await page.goto(`${server.url}/app/list`);
      await showing(page, '/list');
      expect(await page.evaluate(() => document.documentElement.classList.contains('desktop-shell'))).toBe(false);
      expect(await page.locator('.desktop-titlebar').count()).toBe(0);
    }));

  it('starts fetching the list screen’s code with the entry instead of after the router asks for it', () =>
    withContext(async (context) => {
      const page = await configured(context);
      const scripts: string[] = [];
      page.on('request', (request) => {
        if (request.resourceType() === 'script') scripts.push(new URL(request.url()).pathname);
      });
      await page.goto(`${server.url}/app/list`);
      await showing(page, '/list');
      // The served page itself (its preloads wait in the template the entry starts from), not the
      // head after the router's own loader added links to it.
      const html = await (await page.request.get(`${server.url}/app/list`)).text();
      const preloaded = [...html.matchAll(/<link rel="modulepreload"[^>]*href="([^"]+)"/g)].map((m) => m[1] ?? '');
      const listChunk = scripts.find((path) => /\/ListPage-[^/]+\.js$/.test(path));
      expect(listChunk).toBeDefined();
      expect(preloaded).toContain(listChunk);
      // Another route's code is not fetched ahead.
      expect(preloaded.some((path) => /\/(FocusPage|SettingsPage)-/.test(path))).toBe(false);
    }));

  it.each([
    ['quick-add', 'quickAdd'],
    ['mini-focus', 'miniFocus'],
  ])('the %s panel’s page loads its own entry and none of the main window’s code', (panel, entry) =>
    withContext(async (context) => {
      const page = await context.newPage();
      const scripts: string[] = [];
      page.on('request', (request) => {
        if (request.resourceType() === 'script') scripts.push(new URL(request.url()).pathname);
      });
      await page.goto(`${server.url}/app/${panel}`, { waitUntil: 'load' });
      expect(scripts.some((path) => new RegExp(`/${entry}-[^/]+\\.js$`).test(path))).toBe(true);
      // The main entry holds the store, its database library and the router; the screens have their own chunks.
      expect(scripts.filter((path) => /\/(index|ListPage|FocusPage|SettingsPage)-[^/]+\.js$/.test(path))).toEqual([]);
    }),
  );

  it('reopens a live pass on the focus screen after a reload', () =>
    withContext(async (context) => {
      const page = await harness(context);
      await page.evaluate(async () => {
        const store = (window as unknown as { quorvStore: Store }).quorvStore;
        await store.openOfflineDb();
        await store.ensureLocalRows();
        await store.runAction('guest', { kind: 'setup', timezone: 'UTC', titles: ['Only task'] });
        const local = await store.runAction('guest', { kind: 'start' });
        if (local.pass?.phase !== 'focus') throw new Error(`pass in ${local.pass?.phase}`);
      });
      await page.goto(`${server.url}/app/list`);
      await showing(page, '/focus');
      await page.reload();
      await showing(page, '/focus');
      await page.goto(`${server.url}/app/list`);
      await showing(page, '/focus');
    }));
});
