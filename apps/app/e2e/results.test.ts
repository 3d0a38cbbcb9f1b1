import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser } from './support/browser';
import { servePreview } from './support/preview';

// The results screen's layout with real styles: columns by window width, chart and bar sizes.
const PREVIEW = 'src/screens/results/preview/index.html';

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

async function open(width: number, query = ''): Promise<Page> {
  const context = await browser.newContext({ viewport: { width, height: 900 } });
  const page = await context.newPage();
  await page.goto(`${server.url}/${PREVIEW}${query}`);
  await page.getByRole('heading', { name: 'Results' }).waitFor();
  return page;
}

const box = async (page: Page, selector: string) => {
  const found = await page.locator(selector).first().boundingBox();
  if (!found) throw new Error(`${selector} is not laid out`);
  return found;
};

describe('results screen in a browser', () => {
  it('puts the aside beside the main column from 1280 px, 40 px apart in the ratio 1.65 : 1', async () => {
    const page = await open(1400);
    const main = await box(page, '[data-results-main]');
    const aside = await box(page, 'aside');
    expect(aside.x - (main.x + main.width)).toBeCloseTo(40, 0);
    expect(Math.abs(aside.y - main.y)).toBeLessThan(1);
    expect(main.width / aside.width).toBeCloseTo(1.65, 1);
    await page.close();
  });

  it.each([1279, 800, 420])('stacks the aside under the main column at %d px', async (width) => {
    const page = await open(width);
    const main = await box(page, '[data-results-main]');
    const aside = await box(page, 'aside');
    expect(aside.y).toBeGreaterThanOrEqual(main.y + main.height);
    expect(Math.abs(aside.x - main.x)).toBeLessThan(1);
    await page.close();
  });

  it.each([
    [1000, 288, 144, true],
    [767, 208, 100, false],
  ])(
    'at %d px the chart is %d px high, the score %d px and the plan button shown: %s',
    async (width, chart, score, plan) => {
      const page = await open(width);
      expect((await box(page, '[role="img"]')).height).toBeCloseTo(chart, 0);
      const fontSize = await page.locator('[data-score]').evaluate((e) => getComputedStyle(e).fontSize);
      expect(fontSize).toBe(`${score}px`);
      expect(await page.getByRole('button', { name: 'Plan next week' }).isVisible()).toBe(plan);
      await page.close();
    },
  );

  it('draws the tallest bar at 80 % of its column and keeps empty bars at 4 px', async () => {
    const page = await open(1000);
    const heights = await page.locator('[data-column]').evaluateAll((columns) =>
      columns.map((column) => {
        const area = column.firstElementChild!.getBoundingClientRect().height;
        const bars = [...column.querySelectorAll('[data-bar]')].map((bar) => bar.getBoundingClientRect().height);
        return { area, bars };
      }),
    );
    const tallest = Math.max(...heights.flatMap((h) => h.bars));
    expect(tallest).toBeCloseTo(heights[0]!.area * 0.8, 0);
    // Week of 03-02: two finished (the tallest) and one worked on.
    const current = heights.at(-1)!;
    expect(current.bars[0]).toBeCloseTo(tallest, 0);
    expect(current.bars[1]).toBeCloseTo(tallest / 2, 0);
    // The week of 02-09 had nothing.
    expect(heights[4]!.bars).toEqual([4, 4]);
    await page.close();
  });

  it('keeps every bar at 4 px when all eight periods are empty', async () => {
    const page = await open(1000, '?empty');
    const bars = await page
      .locator('[data-bar]')
      .evaluateAll((all) => all.map((bar) => bar.getBoundingClientRect().height));
    expect(bars).toEqual(Array(16).fill(4));
    await page.close();
  });
});
