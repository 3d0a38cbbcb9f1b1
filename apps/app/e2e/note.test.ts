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

async function harness(): Promise<Page> {
  const page = await browser.newPage();
  await page.goto(`${server.url}/note-harness`);
  await page.getByTestId('note-harness').waitFor();
  return page;
}

/** Opens the page's editor and puts the caret in it. */
async function editorOn(page: Page) {
  await page.getByRole('button', { name: 'Show editor' }).click();
  const box = page.getByRole('textbox', { name: 'Task note' });
  await box.click();
  return box;
}

const commits = (page: Page) => page.evaluate(() => [...(window.noteHarness?.commits ?? [])]);
const lastCommit = async (page: Page) => (await commits(page)).at(-1);
/** Waits for the quiet timer's commit. */
const committed = (page: Page, text: string) =>
  page.waitForFunction((expected) => window.noteHarness?.commits.at(-1) === expected, text, { timeout: 5000 });

describe('note editor in the browser', () => {
  it('loads the editor code only when an editor is first shown', async () => {
    const page = await harness();
    const scripts = () =>
      page.evaluate(() =>
        performance
          .getEntriesByType('resource')
          .map((entry) => entry.name)
          .filter((name) => name.endsWith('.js')),
      );
    const before = await scripts();
    await editorOn(page);
    const after = await scripts();
    expect(after.length).toBeGreaterThan(before.length);
    expect(after.some((name) => /NoteEditor/.test(name))).toBe(true);
    expect(before.some((name) => /NoteEditor/.test(name))).toBe(false);
    await page.close();
  });

  it('commits typed text once after the pause, and at once on leaving', async () => {
    const page = await harness();
    await editorOn(page);
    await page.keyboard.type('Buy milk');
    await committed(page, 'Buy milk');
    await page.waitForTimeout(800);
    expect(await commits(page)).toEqual(['Buy milk']);

    await page.keyboard.type(' today');
    await page.getByRole('textbox', { name: 'Elsewhere' }).click();
    expect(await lastCommit(page)).toBe('Buy milk today');
    await page.close();
  });

  it.each([
    ['typed markup characters', ['2 * 3 < 4 & 5'], '2 \\* 3 &lt; 4 &amp; 5'],
    ['a bulleted list from the dash shortcut', ['- one', 'Enter', 'two'], '- one\n- two'],
    ['a numbered list from 3 with a nested item', ['3. a', 'Enter', 'Tab', 'b'], '3. a\n   1. b'],
    ['bold from the shortcut', ['Control+b', 'loud', 'Control+b', ' quiet'], '**loud** quiet'],
    ['a hard line break', ['a', 'Shift+Enter', 'b'], 'a  \nb'],
    [
      'a typed address becomes a link',
      ['see https://example.com/x '],
      'see [https://example.com/x](https://example.com/x)',
    ],
  ])('writes %s', async (_name, steps, expected) => {
    const page = await harness();
    await editorOn(page);
    for (const step of steps) {
      if (/^(Enter|Tab|Shift\+Enter|Control\+b)$/.test(step)) await page.keyboard.press(step);
      else await page.keyboard.type(step);
    }
    await committed(page, expected);
    await page.close();
  });

  it('links carry the safe rel, open no target and do not navigate on click', async () => {
    const page = await harness();
    await editorOn(page);
    await page.keyboard.type('go https://example.com ');
    const link = page.getByRole('textbox', { name: 'Task note' }).locator('a');
    await link.waitFor();
    expect(await link.getAttribute('rel')).toBe('noopener noreferrer nofollow');
    expect(await link.getAttribute('target')).toBeNull();
    const pages = page.context().pages().length;
    await link.click();
    expect(page.url()).toContain('/note-harness');
    expect(page.context().pages().length).toBe(pages);
    await page.close();
  });

  it('a checklist typed with the slash menu: checkbox click, layout and the written form', async () => {
    const page = await harness();
    const box = await editorOn(page);
    await page.keyboard.type('/che');
    const menu = page.getByRole('listbox', { name: 'Turn into' });
    await menu.waitFor();
    expect(await menu.getByRole('option').allTextContents()).toEqual(['Checklist']);
    const query = await page.evaluate(() => {
      const node = document.querySelector('.note-slash-query');
      const probe = document.createElement('span');
      probe.className = 'text-muted-foreground';
      document.body.append(probe);
      const muted = getComputedStyle(probe).color;
      probe.remove();
      return node ? { text: node.textContent, color: getComputedStyle(node).color, muted } : null;
    });
    expect(query?.text).toBe('/che');
    expect(query?.color).toBe(query?.muted);
    const [menuBox, caret] = await Promise.all([menu.boundingBox(), page.locator('.note-slash-query').boundingBox()]);
    expect(menuBox?.width).toBe(208);
    expect(menuBox!.y).toBeGreaterThanOrEqual(caret!.y + caret!.height);

    await page.keyboard.press('Enter');
    await menu.waitFor({ state: 'detached' });
    await page.keyboard.type('first');
    await page.keyboard.press('Enter');
    await page.keyboard.type('second');
    const checkbox = box.locator('input[type="checkbox"]').first();
    const size = await checkbox.boundingBox();
    expect([size?.width, size?.height]).toEqual([16, 16]);
    // the box sits centred on the first line of its text
    const line = await box.locator('li p').first().boundingBox();
    expect(Math.abs(size!.y + size!.height / 2 - (line!.y + 12))).toBeLessThanOrEqual(1);
    const gap = await box.locator('li').evaluateAll((items) => {
      const [a, b] = items.map((item) => item.getBoundingClientRect());
      return b!.top - a!.bottom;
    });
    expect(gap).toBe(11);
    await checkbox.click();
    await committed(page, '- [x] first\n- [ ] second');
    if (process.env.QUORV_SCREENSHOTS)
      await page.screenshot({ path: `${process.env.QUORV_SCREENSHOTS}/note-checklist.png` });
    expect(await box.evaluate((el) => el.contains(document.activeElement) || document.activeElement === el)).toBe(true);
    await page.close();
  });

  it('the menu closes when the focus leaves the editor, and a click on an option keeps the focus', async () => {
    const page = await harness();
    const box = await editorOn(page);
    await page.keyboard.type('plan /');
    const menu = page.getByRole('listbox', { name: 'Turn into' });
    await menu.waitFor();
    await page.getByRole('textbox', { name: 'Elsewhere' }).click();
    await menu.waitFor({ state: 'detached' });

    await box.click();
    await page.keyboard.press('End');
    await page.keyboard.type(' /');
    await menu.getByRole('option', { name: 'Bulleted list' }).click();
    await menu.waitFor({ state: 'detached' });
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('Task note');
    await page.keyboard.type('!');
    await committed(page, '- plan / !');
    await page.close();
  });

  it('the text area follows the note sizes', async () => {
    const page = await harness();
    const box = await editorOn(page);
    const style = await box.evaluate((el) => {
      const s = getComputedStyle(el);
      return {
        fontSize: s.fontSize,
        lineHeight: s.lineHeight,
        minHeight: s.minHeight,
        height: el.getBoundingClientRect().height,
      };
    });
    expect(style).toMatchObject({ fontSize: '15px', lineHeight: '24px', minHeight: '24px' });
    expect(style.height).toBeGreaterThanOrEqual(24);
    const placeholder = await box
      .locator('p')
      .first()
      .evaluate((el) => getComputedStyle(el, '::before').content);
    expect(placeholder).toBe('"Add a note… type / for a checklist"');
    await page.keyboard.type('x');
    const gone = await box
      .locator('p')
      .first()
      .evaluate((el) => getComputedStyle(el, '::before').content);
    expect(gone).toBe('none');
    await page.close();
  });

  it('in a dialog: the menu sits in the dialog above it, Escape closes the menu and then the dialog', async () => {
    const page = await harness();
    await page.getByRole('button', { name: 'Open dialog' }).click();
    const dialog = page.getByRole('dialog');
    const box = dialog.getByRole('textbox', { name: 'Dialog note' });
    await box.waitFor();
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Dialog note');
    await page.keyboard.type('/');
    const menu = dialog.getByRole('listbox', { name: 'Turn into' });
    await menu.waitFor();
    const onTop = await menu.evaluate((el) => {
      const r = el.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + 10);
      return el.contains(hit);
    });
    expect(onTop).toBe(true);
    if (process.env.QUORV_SCREENSHOTS)
      await page.screenshot({ path: `${process.env.QUORV_SCREENSHOTS}/note-slash-dialog.png` });
    await page.keyboard.press('ArrowDown');
    expect(await box.getAttribute('aria-activedescendant')).toBe('note-slash-1');

    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
    expect(await dialog.isVisible()).toBe(true);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    expect(await page.evaluate(() => window.noteHarness?.dialogCommits.at(-1))).toBe('/');
    await page.close();
  });

  it('a pasted 25,000-character text commits nothing until it is cut to 20,000', async () => {
    const page = await harness();
    const box = await editorOn(page);
    await page.keyboard.type('start');
    await committed(page, 'start');
    await box.evaluate((el) => {
      const data = new DataTransfer();
      data.setData('text/plain', 'y'.repeat(25_000));
      el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await page.waitForTimeout(900);
    await page.getByRole('textbox', { name: 'Elsewhere' }).click();
    expect(await commits(page)).toEqual(['start']);
    expect(await page.getByTestId('stored').textContent()).toBe('start');

    await box.click();
    await page.evaluate(() => {
      const editor = window.noteHarness?.handle()?.editor;
      editor
        ?.chain()
        .focus('end')
        .deleteRange({ from: 1, to: 1 + 5 + 5_000 })
        .run();
    });
    await committed(page, 'y'.repeat(20_000));
    await page.close();
  });

  it('a note changed elsewhere replaces the text only while the editor is left alone', async () => {
    const page = await harness();
    await editorOn(page);
    await page.keyboard.type('mine');
    await committed(page, 'mine');
    await page.evaluate(() => window.noteHarness?.setNote('from another device'));
    await page.waitForTimeout(100);
    const box = page.getByRole('textbox', { name: 'Task note' });
    expect(await box.textContent()).toBe('mine');

    await page.getByRole('textbox', { name: 'Elsewhere' }).click();
    await page.evaluate(() => window.noteHarness?.setNote('- [x] later change'));
    await box.locator('input[type="checkbox"]').waitFor();
    expect(await box.locator('li p').textContent()).toBe('later change');
    expect(await commits(page)).toEqual(['mine']);
    await page.close();
  });
});
