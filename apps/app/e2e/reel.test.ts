import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser } from './support/browser';
import { servePreview } from './support/preview';

// The choosing reel with real layout, timing, focus and pointer input, on its preview page.
const PREVIEW = 'src/screens/reel/preview/index.html';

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

async function preview(
  query = '',
  { width = 1000, height = 1100, reducedMotion = 'no-preference' as 'reduce' | 'no-preference' } = {},
): Promise<Page> {
  const context = await browser.newContext({ reducedMotion, viewport: { width, height } });
  const page = await context.newPage();
  await page.goto(`${server.url}/${PREVIEW}${query}`);
  await page.locator('body[data-ready="true"]').waitFor();
  return page;
}

const actions = (page: Page) => page.evaluate(() => window.actions.map((a) => a.kind));
const card = (page: Page, name = 'Choosing') => page.getByRole('group', { name });
const cardTitle = (page: Page) => card(page).locator('li.choosing-candidate h2');
/** Waits for the card to show `title` and the swipe to settle. */
async function cardShows(page: Page, title: string) {
  await cardTitle(page).filter({ hasText: title }).waitFor();
  await page.waitForFunction(
    () => document.querySelector('[data-swipe-phase]')?.getAttribute('data-swipe-phase') === 'idle',
  );
}
const readingBarOpacity = (page: Page) =>
  page.locator('[data-reading-bar]').evaluate((e) => getComputedStyle(e).opacity);

// A long reading time, so that a slow machine (two busy cores took over 2.5 s from the card's
// showing to reading its bar) still looks and presses within it.
const READING = '?delay=8000';

describe('choosing reel in a browser', () => {
  it('holds the answers for the reading time, then takes the key', async () => {
    const page = await preview(READING);
    await cardShows(page, 'Paint the fence');
    expect(await readingBarOpacity(page)).toBe('1');
    expect(await page.getByRole('button', { name: 'Pick it' }).getAttribute('aria-disabled')).toBe('true');
    await page.keyboard.press('d');
    // The bar empties once the reading time has passed.
    await page.waitForFunction(() => getComputedStyle(document.querySelector('[data-reading-bar]')!).opacity === '0');
    expect(await actions(page)).toEqual([]);
    await page.keyboard.press('d');
    await cardShows(page, 'File the tax return');
    expect(await actions(page)).toEqual(['dot']);
    expect(await readingBarOpacity(page)).toBe('1');
  }, 60_000);

  it('lays the reel out within its width, "Pick it" on the right', async () => {
    const page = await preview('?delay=0');
    const section = (await page.getByRole('region', { name: 'Task selection' }).boundingBox())!;
    expect(section.width).toBeLessThanOrEqual(680);
    const pick = (await page.getByRole('button', { name: 'Pick it' }).boundingBox())!;
    const pass = (await page.getByRole('button', { name: 'Not now' }).boundingBox())!;
    expect(pick.x).toBeGreaterThan(pass.x);
    expect(Math.abs(pick.y - pass.y)).toBeLessThan(1);
    const radius = await card(page).evaluate((e) => getComputedStyle(e).borderTopLeftRadius);
    expect(radius).toBe('18px');
    // 1100 px of viewport leaves 160 px for the tasks already read, within 84..208.
    const read = (await page.getByRole('list', { name: 'Already read' }).boundingBox())!;
    expect(read.height).toBe(160);
  });

  it('hides the reading bar with reduced motion but still holds the answers', async () => {
    const page = await preview(READING, { reducedMotion: 'reduce' });
    await cardTitle(page).filter({ hasText: 'Paint the fence' }).waitFor();
    expect(await page.getByRole('button', { name: 'Pick it' }).getAttribute('aria-disabled')).toBe('true');
    expect(await page.locator('[data-reading-bar]').evaluate((e) => getComputedStyle(e).display)).toBe('none');
    await page.keyboard.press('d');
    await page.waitForFunction(() => document.querySelector('button[aria-disabled="false"]') !== null);
    expect(await actions(page)).toEqual([]);
    await page.keyboard.press('d');
    await cardShows(page, 'File the tax return');
    expect(await actions(page)).toEqual(['dot']);
  }, 60_000);

  it('keeps the already-read and up-next lists short on a narrow screen', async () => {
    const page = await preview('?delay=0', { width: 400, height: 800 });
    await page.keyboard.press('ArrowDown');
    await cardShows(page, 'File the tax return');
    const read = (await page.getByRole('list', { name: 'Already read' }).boundingBox())!;
    const next = (await page.getByRole('list', { name: 'Up next' }).boundingBox())!;
    expect(read.height).toBe(84);
    expect(next.height).toBeLessThanOrEqual(84);
    expect(await page.getByText('3 more to read').count()).toBe(1);
  });

  it.each([
    ['right picks it', 260, 'dot'],
    ['left passes it', -260, 'skip'],
  ])('a mouse swipe %s and the next card enters', async (_, dx, kind) => {
    const page = await preview('?delay=0');
    await cardShows(page, 'Paint the fence');
    // Pressed on the card's header line, away from its buttons.
    const box = (await card(page).getByText('Choosing', { exact: true }).boundingBox())!;
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + box.width / 2, y);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 + dx, y, { steps: 12 });
    expect(await card(page).getAttribute('data-swipe-phase')).toBe('armed');
    await page.mouse.up();
    await cardShows(page, 'File the tax return');
    expect(await actions(page)).toEqual([kind]);
  });

  it('saves an edited title before the answer a click gives', async () => {
    const page = await preview('?delay=0');
    await cardShows(page, 'Paint the fence');
    await page.keyboard.press('e');
    const field = page.getByRole('textbox', { name: 'Task title' });
    await expect.poll(() => field.evaluate((e) => e === document.activeElement)).toBe(true);
    expect(await field.inputValue()).toBe('Paint the fence');
    await field.press('End');
    await page.keyboard.type(' white');
    await page.getByRole('button', { name: 'Pick it' }).click();
    await cardShows(page, 'File the tax return');
    expect(await page.evaluate(() => window.actions)).toEqual([
      { kind: 'rename', taskId: 't1', titles: ['Paint the fence white'] },
      { kind: 'dot', taskId: 't1' },
    ]);
  });

  it('moves from the starting point to the choosing card and gives it the focus', async () => {
    const page = await preview('?first');
    await card(page, 'Starting point').getByRole('heading', { name: 'Paint the fence' }).waitFor();
    await page.getByRole('button', { name: 'Compare next task' }).click();
    await cardShows(page, 'File the tax return');
    await expect.poll(() => card(page).evaluate((e) => e === document.activeElement)).toBe(true);
    await page
      .getByText(/Your stack/)
      .first()
      .waitFor();
  });
});
