import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { mkdirSync } from 'node:fs';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser } from './support/browser';
import { serveBuild } from './support/server';

let browser: Browser;
let server: { url: string; close: () => Promise<void> };
const shots = process.env.QUORV_SCREENSHOTS ?? '/tmp/quorv-screenshots';

beforeAll(async () => {
  server = await serveBuild(inject('buildDir'));
  browser = await launchBrowser();
  mkdirSync(shots, { recursive: true });
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

async function gallery(
  options: { stored?: string; scheme?: 'light' | 'dark'; reducedMotion?: 'reduce' | 'no-preference' } = {},
): Promise<Page> {
  const context = await browser.newContext({
    colorScheme: options.scheme ?? 'light',
    reducedMotion: options.reducedMotion ?? 'no-preference',
  });
  if (options.stored !== undefined) {
    await context.addInitScript((value) => {
      if (location.pathname.startsWith('/gallery')) localStorage.setItem('quorvanel.appearance', value);
    }, options.stored);
  }
  // Records whether the root was dark when the first frame was produced.
  await context.addInitScript(() => {
    requestAnimationFrame(() => {
      (window as unknown as { firstFrameDark: boolean }).firstFrameDark =
        document.documentElement.classList.contains('dark');
    });
  });
  const page = await context.newPage();
  await page.goto(`${server.url}/gallery`);
  await page.getByTestId('gallery').waitFor();
  return page;
}

const rootState = (page: Page) =>
  page.evaluate(() => ({
    dark: document.documentElement.classList.contains('dark'),
    scheme: document.documentElement.style.colorScheme,
    meta: document.querySelector('meta[name="theme-color"]')?.getAttribute('content'),
    background: getComputedStyle(document.body).backgroundColor,
    preference: window.quorvTheme?.get(),
    firstFrameDark: (window as unknown as { firstFrameDark?: boolean }).firstFrameDark,
  }));

describe('kit gallery', () => {
  it.each(['light', 'dark'] as const)('renders every kit part in %s', async (appearance) => {
    const page = await gallery({ stored: appearance });
    const slots = await page.evaluate(() =>
      [...new Set([...document.querySelectorAll('[data-slot]')].map((el) => el.getAttribute('data-slot')))].sort(),
    );
    expect(slots).toEqual(
      expect.arrayContaining(['button', 'button-group', 'input', 'notice', 'tabs', 'tabs-list', 'tabs-trigger']),
    );
    const state = await rootState(page);
    expect(state.dark).toBe(appearance === 'dark');
    expect(state.background).toBe(appearance === 'dark' ? 'rgb(21, 20, 23)' : 'rgb(255, 255, 255)');
    expect(state.meta).toBe(appearance === 'dark' ? '#151417' : '#ffffff');
    await page.getByRole('button', { name: 'Open dialog' }).click();
    const dialog = page.getByRole('dialog');
    await expect.poll(() => dialog.getAttribute('data-slot')).toBe('dialog-content');
    await page.screenshot({ path: `${shots}/gallery-${appearance}.png`, fullPage: true });
    await page.keyboard.press('Escape');
    await expect.poll(() => dialog.count()).toBe(0);
    await page.context().close();
  });

  it.each([
    ['sepia', 'dark', true],
    ['Dark', 'light', false],
    ['system', 'dark', true],
  ] as const)('stored %j under a %s system applies before the first frame', async (stored, scheme, dark) => {
    const page = await gallery({ stored, scheme });
    const state = await rootState(page);
    expect(state.preference).toBe('system');
    expect(state.dark).toBe(dark);
    expect(state.firstFrameDark).toBe(dark);
    await page.context().close();
  });

  it.each(['light', 'dark'] as const)(
    'an enabled button of every variant reads as enabled in %s, and a disabled one is dimmed to half',
    async (appearance) => {
      const page = await gallery({ stored: appearance });
      // The colours each button shows on the page: its text and its own background, each under the
      // button's opacity, painted over the page's background; WCAG contrast between the two.
      const measured = await page.evaluate(() => {
        const canvas = document.createElement('canvas');
        canvas.width = canvas.height = 1;
        const g = canvas.getContext('2d', { willReadFrequently: true })!;
        const pageColour = getComputedStyle(document.body).backgroundColor;
        const shown = (colour: string, opacity: number) => {
          g.globalAlpha = 1;
          g.fillStyle = pageColour;
          g.fillRect(0, 0, 1, 1);
          g.globalAlpha = opacity;
          g.fillStyle = colour;
          g.fillRect(0, 0, 1, 1);
          return [...g.getImageData(0, 0, 1, 1).data.slice(0, 3)];
        };
        const luminance = (rgb: number[]) => {
          const [r, gr, b] = rgb.map((v) => {
            const c = v / 255;
            return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
          });
          return 0.2126 * r! + 0.7152 * gr! + 0.0722 * b!;
        };
        const contrast = (button: Element) => {
          const style = getComputedStyle(button);
          const opacity = Number(style.opacity);
          const [a, b] = [luminance(shown(style.color, opacity)), luminance(shown(style.backgroundColor, opacity))];
          return { opacity, contrast: (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05) };
        };
        return ['default', 'outline', 'secondary', 'ghost', 'destructive', 'link'].map((variant) => {
          const of = (state: string) =>
            contrast(
              document.querySelector(`section[aria-label="Buttons"] button[data-variant="${variant}"]${state}`)!,
            );
          return { variant, enabled: of(':not(:disabled):not([aria-invalid])'), disabled: of(':disabled') };
        });
      });
      for (const { variant, enabled, disabled } of measured) {
        const label = `${variant} in ${appearance}: ${JSON.stringify({ enabled, disabled })}`;
        // An enabled control below 3:1 already looks like a disabled one.
        expect(enabled.contrast, label).toBeGreaterThanOrEqual(4);
        expect(enabled.opacity, label).toBe(1);
        expect(disabled.opacity, label).toBe(0.5);
        expect(disabled.contrast, label).toBeLessThan(enabled.contrast / 1.4);
      }
      await page.context().close();
    },
  );

  it('keeps tabs in step through the storage event and ignores unknown values', async () => {
    const context = await browser.newContext({ colorScheme: 'light' });
    const [a, b] = [await context.newPage(), await context.newPage()];
    for (const page of [a, b]) await page.goto(`${server.url}/gallery`);
    await a.evaluate(() => window.quorvTheme!.set('dark'));
    await expect.poll(() => b.evaluate(() => document.documentElement.classList.contains('dark'))).toBe(true);
    expect(await b.evaluate(() => window.quorvTheme!.get())).toBe('dark');
    await a.evaluate(() => window.quorvTheme!.set('sepia'));
    expect(await a.evaluate(() => localStorage.getItem('quorvanel.appearance'))).toBe('dark');
    await a.evaluate(() => localStorage.clear());
    await expect.poll(() => b.evaluate(() => window.quorvTheme!.get())).toBe('system');
    await context.close();
  });

  it('follows a live system theme change under "system" only', async () => {
    const page = await gallery({ stored: 'system', scheme: 'light' });
    expect((await rootState(page)).dark).toBe(false);
    await page.emulateMedia({ colorScheme: 'dark' });
    await expect.poll(async () => (await rootState(page)).dark).toBe(true);
    await page.evaluate(() => window.quorvTheme!.set('light'));
    await page.emulateMedia({ colorScheme: 'dark' });
    expect((await rootState(page)).dark).toBe(false);
    await page.evaluate(() => window.quorvTheme!.force(true));
    expect((await rootState(page)).dark).toBe(true);
    expect(await page.evaluate(() => window.quorvTheme!.get())).toBe('light');
    await page.context().close();
  });

  it('drops transitions and animations under reduced motion', async () => {
    const durations = async (reducedMotion: 'reduce' | 'no-preference') => {
      const page = await gallery({ reducedMotion });
      const result = await page.evaluate(() => {
        const probe = document.createElement('div');
        probe.className = 'animate-sheet-enter transition-all duration-300';
        document.body.append(probe);
        const style = getComputedStyle(probe);
        return { animation: style.animationDuration, transition: style.transitionDuration };
      });
      await page.context().close();
      return result;
    };
    expect(await durations('no-preference')).toEqual({ animation: '0.18s', transition: '0.3s' });
    const reduced = await durations('reduce');
    expect(parseFloat(reduced.animation)).toBeLessThan(0.001);
    expect(parseFloat(reduced.transition)).toBeLessThan(0.001);
  });

  it('shows the dark tokens inside a dark element of a light page, and group radii', async () => {
    const page = await gallery({ stored: 'light' });
    const island = await page.getByTestId('dark-island').evaluate((el) => getComputedStyle(el).backgroundColor);
    expect(island).toBe('rgb(21, 20, 23)');
    const radius = (selector: string) =>
      page
        .locator(selector)
        .first()
        .evaluate((el) => getComputedStyle(el).borderTopLeftRadius);
    expect(await radius('[data-slot="button-group"] [data-size="sm"]')).toBe('12px');
    expect(await radius('section[aria-label="Buttons"] > div:not([data-slot]) [data-size="sm"]')).toBe('10px');
    await page.getByRole('button', { name: 'Open custom dialog' }).click();
    const box = await page.getByRole('dialog').boundingBox();
    const viewport = page.viewportSize()!;
    expect(box).not.toBeNull();
    expect(Math.abs(box!.x + box!.width / 2 - viewport.width / 2)).toBeGreaterThan(50);
    await page.context().close();
  });
});
