import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Locator, Page } from 'playwright-core';
import { launchBrowser } from './support/browser';
import { servePreview } from './support/preview';

// The capture dialog and the follow-ups editor with real styles: centred box or bottom sheet,
// the sheet riding on the on-screen keyboard, and the sheet handle under a real pointer.
const PREVIEW = 'src/app/capture/preview/index.html';

let browser: Browser;
let server: { url: string; close: () => Promise<void> };

beforeAll(async () => {
  server = await servePreview(PREVIEW);
  browser = await launchBrowser();
}, 120_000);

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

async function open(width: number, height: number, query = ''): Promise<Page> {
  const context = await browser.newContext({ viewport: { width, height } });
  const page = await context.newPage();
  await page.goto(`${server.url}/${PREVIEW}${query}`);
  return page;
}

async function box(locator: Locator) {
  await locator.waitFor();
  const found = await locator.boundingBox();
  if (!found) throw new Error('not laid out');
  return found;
}

/** Sets custom properties on the element as the keyboard hook would. */
const setVars = (locator: Locator, vars: Record<string, string>) =>
  locator.evaluate((element, entries) => {
    for (const [name, value] of Object.entries(entries)) (element as HTMLElement).style.setProperty(name, value);
  }, vars);

// The sheet slides in; measure once it has settled.
const settled = (locator: Locator) =>
  locator.evaluate((element) => Promise.all(element.getAnimations().map((animation) => animation.finished)));

describe('capture dialog in a browser', () => {
  it('is a centred box at most 448 px wide on a wide window', async () => {
    const page = await open(1024, 800);
    const dialog = page.getByRole('dialog', { name: 'Add to the end' });
    await settled(dialog);
    const found = await box(dialog);
    expect(found.width).toBeCloseTo(448, 0);
    expect(found.x + found.width / 2).toBeCloseTo(512, 0);
    expect(found.y + found.height / 2).toBeCloseTo(400, 0);
    await expect(
      page.getByRole('textbox', { name: 'Task 1' }).evaluate((el) => el === document.activeElement),
    ).resolves.toBe(true);
    await page.close();
  });

  it('is a full-width bottom sheet on a narrow window that rides on the keyboard', async () => {
    const page = await open(390, 700);
    const sheet = page.getByRole('dialog', { name: 'Add to the end' });
    await settled(sheet);
    let found = await box(sheet);
    expect(found.x).toBe(0);
    expect(found.width).toBe(390);
    expect(found.y + found.height).toBeCloseTo(700, 0);
    expect(await sheet.evaluate((el) => getComputedStyle(el).borderTopLeftRadius)).toBe('20px');

    await setVars(sheet, { '--capture-keyboard-inset': '300px', '--capture-viewport-height': '400px' });
    found = await box(sheet);
    expect(found.y + found.height).toBeCloseTo(400, 0);
    expect(await sheet.evaluate((el) => getComputedStyle(el).maxHeight)).toBe('388px');
    await page.close();
  });

  it.each([
    ['30 px', true, 30],
    ['60 px', false, 60],
  ])('a drag of %s down the handle leaves the sheet open: %s', async (_case, stays, distance) => {
    const page = await open(390, 700);
    const sheet = page.getByRole('dialog', { name: 'Add to the end' });
    await settled(sheet);
    const handle = await box(page.getByRole('button', { name: 'Close task sheet' }));
    const x = handle.x + handle.width / 2;
    const y = handle.y + handle.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x, y + distance, { steps: 5 });
    await page.mouse.up();
    if (stays) {
      // The click that ends the drag is handled with the release; two frames later any close
      // would show as the closed state (the sheet itself stays while it animates out).
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      expect(await sheet.getAttribute('data-state')).toBe('open');
    } else {
      await sheet.waitFor({ state: 'detached' });
    }
    await page.close();
  });
});

describe('follow-ups editor in a browser', () => {
  it('is an inline section with a primary border on a wide window', async () => {
    const page = await open(1024, 800, '?follow-ups');
    const section = page.getByRole('region', { name: 'Follow-ups' });
    await section.waitFor();
    expect(await page.getByRole('dialog').count()).toBe(0);
    const [border, primary] = await section.evaluate((el) => {
      const probe = document.createElement('span');
      probe.className = 'text-primary';
      document.body.append(probe);
      const colour = getComputedStyle(probe).color;
      probe.remove();
      return [getComputedStyle(el).borderTopColor, colour];
    });
    expect(border).toBe(primary);
    await page.close();
  });

  it('is a bottom sheet on a narrow window that keeps above the keyboard', async () => {
    const page = await open(390, 700, '?follow-ups');
    const sheet = page.getByRole('dialog', { name: 'Follow-ups' });
    await settled(sheet);
    let found = await box(sheet);
    expect(found.width).toBe(390);
    expect(found.y + found.height).toBeCloseTo(700, 0);
    await expect(
      page.getByRole('textbox', { name: 'New follow-up' }).evaluate((el) => el === document.activeElement),
    ).resolves.toBe(true);

    await setVars(sheet, { '--follow-up-bottom': '250px', '--follow-up-height': '450px' });
    found = await box(sheet);
    expect(found.y + found.height).toBeCloseTo(450, 0);
    expect(await sheet.evaluate((el) => getComputedStyle(el).maxHeight)).toBe('434px');
    await page.close();
  });
});
