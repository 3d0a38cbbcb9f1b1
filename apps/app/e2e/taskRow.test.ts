import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Locator, Page } from 'playwright-core';
import { launchBrowser } from './support/browser';
import { servePreview } from './support/preview';

// Task rows and their gestures with real layout and real pointer input, on their preview page.
const PREVIEW = 'src/screens/list/row/preview/index.html';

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

async function preview(reducedMotion: 'reduce' | 'no-preference' = 'no-preference'): Promise<Page> {
  const context = await browser.newContext({ reducedMotion, viewport: { width: 900, height: 900 } });
  const page = await context.newPage();
  await page.goto(`${server.url}/${PREVIEW}`);
  await page.locator('body[data-ready="true"]').waitFor();
  return page;
}

const actions = (page: Page) => page.evaluate(() => window.actions);
const row = (page: Page, id: string) => page.getByTestId('rows').locator(`li[data-task-id="${id}"]`);
const handleOf = (page: Page, id: string) => row(page, id).locator('[data-no-long-press] button');
const markerOf = (page: Page, id: string) => row(page, id).locator('[data-finish-target] [data-state]');

async function centre(locator: Locator) {
  const box = (await locator.boundingBox())!;
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

/** Presses the handle and moves it to `dx` px short of the finish target's centre, still held. */
async function dragTo(page: Page, id: string, short: number) {
  const from = await centre(handleOf(page, id));
  const to = await centre(row(page, id).locator('[data-finish-target]'));
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x - short, from.y, { steps: 10 });
}

describe('task row in a browser', () => {
  it('crosses a task off when its handle is dragged onto the finish target', async () => {
    const page = await preview();
    await dragTo(page, 'paint', 0);
    expect(await markerOf(page, 'paint').getAttribute('data-state')).toBe('snapped');
    // The title is struck all the way while the handle sits on the target.
    const title = row(page, 'paint').getByRole('button', { name: 'Paint the fence', exact: true });
    const strike = await title.locator('[data-strike]').evaluate((e) => (e as HTMLElement).offsetWidth);
    const text = await title
      .locator('span.relative > span:not([aria-hidden])')
      .evaluate((e) => (e as HTMLElement).offsetWidth);
    expect(Math.abs(strike - text)).toBeLessThanOrEqual(1);
    await page.mouse.up();
    expect(await actions(page)).toEqual([{ kind: 'cross-list', taskId: 'paint' }]);
    await row(page, 'paint').getByRole('button', { name: 'Cross off again to delete: Paint the fence' }).waitFor();
  });

  it('crosses off with a finger drag on a touch screen', async () => {
    const context = await browser.newContext({ hasTouch: true, isMobile: true, viewport: { width: 420, height: 800 } });
    const page = await context.newPage();
    await page.goto(`${server.url}/${PREVIEW}`);
    await page.locator('body[data-ready="true"]').waitFor();
    const from = await centre(handleOf(page, 'paint'));
    const to = await centre(row(page, 'paint').locator('[data-finish-target]'));
    const cdp = await context.newCDPSession(page);
    const touch = (type: 'touchStart' | 'touchMove' | 'touchEnd', x: number) =>
      cdp.send('Input.dispatchTouchEvent', { type, touchPoints: type === 'touchEnd' ? [] : [{ x, y: from.y }] });
    await touch('touchStart', from.x);
    for (let i = 1; i <= 10; i++) await touch('touchMove', from.x + ((to.x - from.x) * i) / 10);
    await touch('touchEnd', to.x);
    await expect.poll(() => actions(page)).toEqual([{ kind: 'cross-list', taskId: 'paint' }]);
    expect(await page.evaluate(() => window.scrollX)).toBe(0);
  });

  it('springs the handle back when released short of the target, without crossing', async () => {
    const page = await preview();
    await dragTo(page, 'paint', 80);
    expect(await markerOf(page, 'paint').getAttribute('data-state')).toBe('dragging');
    // The handle's hint stays closed while it is being dragged.
    await page.mouse.move(
      (await centre(row(page, 'paint').locator('[data-finish-target]'))).x - 90,
      (await centre(row(page, 'paint'))).y,
      { steps: 5 },
    );
    await page.waitForTimeout(600);
    expect(await page.getByRole('tooltip').count()).toBe(0);
    // Every state the handle passes through from here, so a loaded machine that looks late still
    // sees the spring back.
    await markerOf(page, 'paint').evaluate((marker) => {
      const states: string[] = [];
      Object.assign(window, { states });
      new MutationObserver(() => states.push(marker.getAttribute('data-state') ?? '')).observe(marker, {
        attributeFilter: ['data-state'],
      });
    });
    await page.mouse.up();
    await expect.poll(() => markerOf(page, 'paint').getAttribute('data-state')).toBe('idle');
    expect(await page.evaluate(() => (window as unknown as { states: string[] }).states)).toEqual([
      'returning',
      'idle',
    ]);
    expect(await handleOf(page, 'paint').evaluate((e) => (e as HTMLElement).style.transform)).toBe('translateX(0px)');
    expect(await actions(page)).toEqual([]);
  });

  it('cancels a drag when the window is resized under it', async () => {
    const page = await preview();
    await dragTo(page, 'paint', 0);
    await page.setViewportSize({ width: 800, height: 900 });
    await expect.poll(() => markerOf(page, 'paint').getAttribute('data-state')).toBe('idle');
    await page.mouse.up();
    expect(await actions(page)).toEqual([]);
  });

  it('asks before removing a crossed-off task that is dragged again, and removes it on Remove', async () => {
    const page = await preview();
    await dragTo(page, 'tax', 0);
    await page.mouse.up();
    const dialog = page.getByRole('dialog', { name: 'Remove it from the list?' });
    await dialog.waitFor();
    expect(await actions(page)).toEqual([]);
    await dialog.getByRole('button', { name: 'Remove' }).click();
    await expect.poll(() => row(page, 'tax').count()).toBe(0);
    expect(await actions(page)).toEqual([{ kind: 'remove', taskId: 'tax' }]);
  });

  it('crosses off with Enter on the focused handle; a plain click on it does nothing', async () => {
    const page = await preview();
    await handleOf(page, 'paint').click();
    expect(await actions(page)).toEqual([]);
    await handleOf(page, 'paint').focus();
    await page.keyboard.press('Enter');
    // The saving status can come and go before a loaded machine looks for it: wait for the action.
    await expect.poll(() => actions(page), { timeout: 20_000 }).toEqual([{ kind: 'cross-list', taskId: 'paint' }]);
  });

  it('picks on a long press without opening the details; a short click opens them', async () => {
    const page = await preview();
    const title = await centre(row(page, 'boxes').getByRole('button', { name: /^Unpack the boxes/ }));
    await page.mouse.move(title.x, title.y);
    await page.mouse.down();
    await page.waitForTimeout(650);
    await page.mouse.up();
    expect(await page.evaluate(() => window.picks)).toEqual(['boxes']);
    await page.waitForTimeout(100);
    expect(await page.getByRole('dialog').count()).toBe(0);

    await page.mouse.click(title.x, title.y);
    const dialog = page.getByRole('dialog', { name: 'Task details' });
    await dialog.waitFor();
    expect(await dialog.getByRole('textbox', { name: 'Task title' }).inputValue()).toMatch(/^Unpack the boxes/);
    expect(await page.evaluate(() => window.picks)).toEqual(['boxes']);
  });

  it('renames a task from its details', async () => {
    const page = await preview();
    await row(page, 'paint').getByRole('button', { name: 'Paint the fence', exact: true }).click();
    const input = page.getByRole('textbox', { name: 'Task title' });
    await input.fill('  Paint the garden fence ');
    await page.getByRole('button', { name: 'Save' }).click();
    await row(page, 'paint').getByRole('button', { name: 'Paint the garden fence', exact: true }).waitFor();
    expect(await actions(page)).toEqual([{ kind: 'rename', taskId: 'paint', titles: ['Paint the garden fence'] }]);
  });
});

describe('task details in a browser', () => {
  it('saves a note change at once, without waiting for Save', async () => {
    const page = await preview();
    await row(page, 'paint').getByRole('button', { name: 'Paint the fence', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Task details' });
    const note = dialog.locator('[contenteditable="true"]');
    await note.click();
    await page.keyboard.press('Control+End');
    await page.keyboard.press('Enter');
    await page.keyboard.type('Ask the neighbours');
    await dialog.getByRole('textbox', { name: 'Task title' }).click();
    await expect.poll(() => actions(page)).toHaveLength(1);
    const [action] = (await actions(page)) as { kind: string; taskId: string; note?: string }[];
    expect(action).toMatchObject({ kind: 'note', taskId: 'paint' });
    expect(action!.note).toContain('Ask the neighbours');
    expect(action!.note).toContain('Sand the boards');
    // Cancelling the dialog keeps the note that was already saved.
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    expect(await actions(page)).toHaveLength(1);
  });

  it('puts a task first; another task’s details then name it and refuse to put that one first', async () => {
    const page = await preview();
    await row(page, 'boxes')
      .getByRole('button', { name: /^Unpack the boxes/ })
      .click();
    await page.getByRole('button', { name: 'Do it first' }).click();
    await row(page, 'boxes').getByText('First', { exact: true }).waitFor();
    await row(page, 'paint').getByRole('button', { name: 'Paint the fence', exact: true }).click();
    const other = page.getByRole('button', { name: /is first$/ });
    expect(await other.textContent()).toBe(
      '“Unpack the boxes in the spare room and sort out what goes to the charity shop” is first',
    );
    expect(await other.isDisabled()).toBe(true);
    // The long title stays on one line.
    const box = (await other.boundingBox())!;
    expect(box.height).toBeLessThan(48);
  });
});

describe('the reel’s card in a browser', () => {
  it('edits the title in place, growing with the text, and gives the focus back to the edit button', async () => {
    const page = await preview();
    const card = page.getByTestId('card-row');
    await card.hover();
    await card.getByRole('button', { name: 'Edit title: Paint the fence' }).click();
    const field = card.getByRole('textbox', { name: 'Task title' });
    const oneLine = (await field.boundingBox())!.height;
    await page.keyboard.type(' and the gate, then the shed door and the garden bench by the pond');
    await expect.poll(async () => (await field.boundingBox())!.height).toBeGreaterThan(oneLine * 1.5);
    expect(await field.evaluate((e) => e.scrollHeight <= e.clientHeight + 1)).toBe(true);
    await page.keyboard.press('Enter');
    await expect
      .poll(() => actions(page))
      .toEqual([
        {
          kind: 'rename',
          taskId: 'paint',
          titles: ['Paint the fence and the gate, then the shed door and the garden bench by the pond'],
        },
      ]);
    await expect
      .poll(() => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? ''))
      .toMatch(/^Edit title: Paint the fence and the gate/);
  });
});

describe('swipe card in a browser', () => {
  async function swipe(page: Page, dx: number, dy = 0) {
    const from = await centre(page.getByTestId('card'));
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(from.x + dx, from.y + dy, { steps: 12 });
    await page.mouse.up();
  }

  it.each([
    ['right picks', 200, 'dot'],
    ['left passes', -200, 'skip'],
  ] as const)('a swipe %s, and the next card enters', async (_, dx, choice) => {
    const page = await preview();
    await swipe(page, dx);
    await expect.poll(() => page.evaluate(() => window.choices)).toEqual([choice]);
    await expect.poll(() => page.getByTestId('card').textContent()).toBe('Card 2');
    await expect.poll(() => page.getByTestId('card').getAttribute('data-phase')).toBe('idle');
  });

  it('returns the card from a short swipe without choosing', async () => {
    const page = await preview();
    await swipe(page, 80);
    expect(await page.getByTestId('card').getAttribute('data-phase')).toBe('returning');
    await expect.poll(() => page.getByTestId('card').getAttribute('data-phase')).toBe('idle');
    expect(await page.evaluate(() => window.choices)).toEqual([]);
  });

  it('chooses at once on release with reduced motion', async () => {
    const page = await preview('reduce');
    await swipe(page, 200);
    expect(await page.evaluate(() => window.choices)).toEqual(['dot']);
  });
});
