import { afterAll, beforeAll, inject } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser } from './browser';
import { serveBuild } from './server';

export type Store = typeof import('../../src/store');

/** The built application served and a browser, for the tests of one file. */
export function journey(): { browser: () => Browser; url: () => string } {
  let browser: Browser | undefined;
  let server: { url: string; close: () => Promise<void> } | undefined;
  beforeAll(async () => {
    server = await serveBuild(inject('buildDir'));
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });
  return { browser: () => browser!, url: () => server!.url };
}

/** Opens the page that hands the real store to scripts (`window.quorvStore`) and waits for it. */
export async function openStoreHarness(page: Page, url: string): Promise<void> {
  await page.goto(`${url}/store-harness`);
  await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
}
