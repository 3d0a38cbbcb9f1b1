import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser } from './support/browser';
import { servePreview } from './support/preview';

// The focus widgets with real layout, fonts and a native range input, on their preview page.
const PREVIEW = 'src/ui/focus-widgets/preview/index.html';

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
  const context = await browser.newContext({ reducedMotion, viewport: { width: 900, height: 1000 } });
  const page = await context.newPage();
  await page.goto(`${server.url}/${PREVIEW}`);
  await page.locator('body[data-ready="true"]').waitFor();
  await page.evaluate(() => document.fonts.ready);
  return page;
}

/** The strike bars of a box and the line boxes of its text, both relative to the box. */
function strikeGeometry(page: Page, testId: string) {
  return page.evaluate((id) => {
    const root = document.querySelector(`[data-testid="${id}"]`)!;
    const box = root.querySelector('span.relative')!.getBoundingClientRect();
    const text = root.querySelector('span.relative > span')!;
    const range = document.createRange();
    range.selectNodeContents(text);
    const lines = Array.from(range.getClientRects()).map((r) => ({ top: r.top - box.top, width: r.width }));
    const bars = Array.from(root.querySelectorAll<HTMLElement>('[data-strike]')).map((b) => ({
      top: b.offsetTop,
      width: b.offsetWidth,
    }));
    return { lines, bars };
  }, testId);
}

const crossings = (page: Page, id = 'slider') =>
  page.getByTestId(id).evaluate((e) => Number((e as HTMLElement).dataset.crossings));
const sliderValue = (page: Page, id = 'slider') =>
  page
    .getByTestId(id)
    .getByRole('slider')
    .evaluate((e) => Number((e as HTMLInputElement).value));

describe('focus widgets in a browser', () => {
  it('strikes a text wrapped over several lines line by line in reading order', async () => {
    const page = await preview();
    const { lines, bars } = await strikeGeometry(page, 'wrapped');
    expect(lines.length).toBeGreaterThanOrEqual(3);
    const total = lines.reduce((s, l) => s + l.width, 0);
    // Half the text: whole lines from the top, then a part of one, nothing below.
    let left = total / 2;
    const expected = lines
      .map((l) => {
        const share = Math.max(0, Math.min(l.width, left));
        left -= share;
        return share;
      })
      .filter((w) => w > 0);
    expect(bars.length).toBe(expected.length);
    for (let i = 0; i < bars.length; i++) {
      expect(Math.abs(bars[i]!.width - expected[i]!)).toBeLessThanOrEqual(1);
      if (i > 0) expect(bars[i]!.top).toBeGreaterThan(bars[i - 1]!.top);
    }
    expect(bars.length).toBeLessThan(lines.length);
  });

  it('crosses on End and its key release, shows the saving state, then springs back to 0', async () => {
    const page = await preview();
    const slider = page.getByTestId('slider').getByRole('slider', { name: 'Slide to cross off task' });
    await slider.focus();
    await page.keyboard.press('End');
    expect(await crossings(page)).toBe(1);
    await expect.poll(() => page.getByRole('status', { name: 'Saving task' }).count()).toBe(1);
    expect(await slider.isDisabled()).toBe(true);
    await page.evaluate(() => window.settleCrossing?.(false));
    await expect.poll(() => sliderValue(page)).toBe(0);
    expect(await page.getByRole('status', { name: 'Saving task' }).count()).toBe(0);
  });

  it('ArrowRight then its release springs back from 1 without crossing', async () => {
    const page = await preview();
    const slider = page.getByTestId('slider').getByRole('slider');
    await slider.focus();
    await page.keyboard.down('ArrowRight');
    expect(await sliderValue(page)).toBe(1);
    await page.keyboard.up('ArrowRight');
    await expect.poll(() => sliderValue(page)).toBe(0);
    expect(await crossings(page)).toBe(0);
  });

  it.each([
    ['to the far end crosses', 1, 1],
    ['half way springs back', 0.5, 0],
  ])('a mouse drag %s', async (_name, fraction, crossed) => {
    const page = await preview();
    const box = (await page.getByTestId('slider').getByRole('slider').boundingBox())!;
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + 20, y);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * fraction + (fraction === 1 ? 30 : 0), y, { steps: 12 });
    await page.mouse.up();
    expect(await crossings(page)).toBe(crossed);
    if (crossed) await page.evaluate(() => window.settleCrossing?.(true));
    await expect.poll(() => sliderValue(page)).toBe(0);
  });

  it.each([
    ['no-preference', true],
    ['reduce', false],
  ] as const)(
    'motion %s: a released drag passes through in-between values on its way home: %s',
    async (motion, animates) => {
      const page = await preview(motion);
      const input = page.getByTestId('slider').getByRole('slider');
      const box = (await input.boundingBox())!;
      const y = box.y + box.height / 2;
      await page.mouse.move(box.x + 20, y);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width * 0.7, y, { steps: 8 });
      const start = await sliderValue(page);
      expect(start).toBeGreaterThan(40);
      // Samples the thumb on every frame for a while from just before the release.
      await input.evaluate((el) => {
        const w = window as unknown as { samples: number[] };
        w.samples = [];
        const t0 = performance.now();
        const tick = () => {
          w.samples.push(Number((el as HTMLInputElement).value));
          if (performance.now() - t0 < 900) requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
      });
      await page.mouse.up();
      await page.waitForTimeout(1000);
      const samples = await page.evaluate(() => (window as unknown as { samples: number[] }).samples);
      const between = samples.filter((v) => v > 0 && v < start);
      expect(between.length > 0).toBe(animates);
      expect(samples.at(-1)).toBe(0);
      expect(await crossings(page)).toBe(0);
    },
  );

  it('shows the next title in the compact form', async () => {
    const page = await preview();
    const slider = page.getByTestId('compact-slider').getByRole('slider');
    expect(await slider.getAttribute('aria-describedby')).toBeTruthy();
    await expect
      .poll(() => page.getByTestId('compact-slider').getByText('Slide', { exact: true }).isVisible())
      .toBe(true);
  });

  it('opens the stack above its toggle at the bottom of the window, follows a scroll, and Escape closes it', async () => {
    const page = await preview();
    await page.setViewportSize({ width: 900, height: 700 });
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
    const toggle = page.getByTestId('stack').getByRole('button', { name: /Pick number 6/ });
    await toggle.click();
    const list = page.getByRole('list', { name: 'Your stack' });
    await list.waitFor();
    const settled = () => list.evaluate((e) => Promise.all(e.getAnimations().map((a) => a.finished)).then(() => true));
    await settled();
    let [t, l] = [(await toggle.boundingBox())!, (await list.boundingBox())!];
    expect(Math.round(l.y + l.height)).toBe(Math.round(t.y - 6));
    expect(Math.round(l.x)).toBe(Math.round(t.x));
    expect(Math.round(l.width)).toBe(Math.round(t.width));
    expect(await list.getByRole('listitem').allTextContents()).toHaveLength(5);

    await page.evaluate(() => window.scrollBy(0, -40));
    await expect.poll(async () => Math.round((await toggle.boundingBox())!.y)).toBe(Math.round(t.y + 40));
    [t, l] = [(await toggle.boundingBox())!, (await list.boundingBox())!];
    expect(Math.round(l.y + l.height)).toBe(Math.round(t.y - 6));

    await page.keyboard.press('Escape');
    await expect.poll(() => list.isVisible()).toBe(false);
    expect(await toggle.evaluate((e) => e === document.activeElement)).toBe(true);
  });
});
