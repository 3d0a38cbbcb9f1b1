import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser } from './support/browser';
import { serveBuild } from './support/server';

// The focus screen with real layout, the real store and router in Chromium.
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

interface Setup {
  titles: string[];
  /** Candidates to pick after the first, by title; the pass is in focus afterwards. */
  pick?: string[];
  notes?: Record<string, string>;
  /** A stand-in for the desktop bridge, so the desktop-only controls show. */
  desktop?: boolean;
}

/** A workspace with a pass in focus, then the focus screen. */
async function withFocus<T>(
  viewport: { width: number; height: number },
  setup: Setup,
  run: (page: Page) => Promise<T>,
) {
  const context = await browser.newContext({ viewport });
  try {
    if (setup.desktop) {
      await context.addInitScript(() => {
        const never = () => new Promise(() => undefined);
        const bridge = new Proxy(
          {},
          {
            get: (_t, key) =>
              typeof key === 'string' && key.startsWith('on')
                ? () => () => undefined
                : key === 'publishFocus'
                  ? () => undefined
                  : never,
          },
        );
        Object.defineProperty(window, 'quorvDesktop', { value: bridge });
      });
    }
    const page = await context.newPage();
    await page.goto(`${server.url}/store-harness`);
    await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
    await page.evaluate(async ({ titles, pick, notes }) => {
      const store = (window as unknown as { quorvStore: Store }).quorvStore;
      await store.openOfflineDb();
      await store.ensureLocalRows();
      let doc = await store.runAction('guest', { kind: 'setup', timezone: 'UTC', titles });
      for (const [title, note] of Object.entries(notes ?? {})) {
        const task = doc.tasks.find((t) => t.title === title)!;
        doc = await store.runAction('guest', { kind: 'note', taskId: task.id, note });
      }
      doc = await store.runAction('guest', { kind: 'start' });
      while (doc.pass?.phase === 'choosing') {
        const candidate = doc.tasks.find((t) => t.id === doc.pass!.candidates[doc.pass!.cursor])!;
        const kind = (pick ?? []).includes(candidate.title) ? 'dot' : 'skip';
        doc = await store.runAction('guest', { kind, taskId: candidate.id });
      }
    }, setup);
    await page.goto(`${server.url}/app/focus`);
    await page.locator('[data-page="FocusPage"]').waitFor();
    return await run(page);
  } finally {
    await context.close();
  }
}

/** The stored tasks, read through the store in a second page of the same browser profile. */
async function tasks(page: Page) {
  const reader = await page.context().newPage();
  try {
    await reader.goto(`${server.url}/store-harness`);
    await reader.waitForSelector('body[data-ready="true"]', { state: 'attached' });
    return await reader.evaluate(async () => {
      const store = (window as unknown as { quorvStore: Store }).quorvStore;
      await store.openOfflineDb();
      const row = await store.activeWorkspaceRow();
      return row!.local.tasks.map((t) => ({ title: t.title, completed: t.completed }));
    });
  } finally {
    await reader.close();
  }
}

async function slideOff(page: Page) {
  const slider = page.getByRole('slider', { name: 'Slide to cross off task' });
  const box = (await slider.boundingBox())!;
  const y = box.y + box.height / 2;
  await page.mouse.move(box.x + 20, y);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width + 30, y, { steps: 12 });
  await page.mouse.up();
}

const title = (page: Page) => page.getByRole('heading', { level: 1 });

const overlaps = (a: { x: number; y: number; width: number; height: number }, b: typeof a) =>
  a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

describe('the focus screen in a browser', () => {
  it('works a pass: timer, crossing, follow-ups, More to do and Done', () =>
    withFocus(WIDE, { titles: ['Write the report', 'Call the bank'], pick: ['Call the bank'] }, async (page) => {
      await expect.poll(() => title(page).textContent()).toBe('Call the bank');
      await page.getByRole('button', { name: 'Pause timer' }).click();
      await page.getByRole('button', { name: 'Start timer' }).click();
      await page.getByRole('button', { name: 'Pause timer' }).waitFor();

      await slideOff(page);
      const choice = page.getByRole('group', { name: 'Is it finished?' });
      await choice.waitFor();
      await page.getByRole('button', { name: 'Add a follow-up…' }).click();
      await page.getByRole('textbox', { name: 'Task 1' }).fill('Post the form');
      const next = page.getByRole('textbox', { name: 'Continuation task title' });
      await next.fill('Call the bank about the form');
      await choice.getByRole('button', { name: /More to do/ }).click();

      // The other pick comes up, with the whole list intact behind it.
      await expect.poll(() => title(page).textContent()).toBe('Write the report');
      // More to do continues the task under the new title; the follow-up joins the list.
      expect(await tasks(page)).toEqual([
        { title: 'Write the report', completed: false },
        { title: 'Call the bank about the form', completed: false },
        { title: 'Post the form', completed: false },
      ]);

      await slideOff(page);
      await page.getByRole('group', { name: 'Is it finished?' }).waitFor();
      await page.keyboard.press('d');
      await expect
        .poll(async () => (await tasks(page)).find((t) => t.title === 'Write the report')?.completed)
        .toBe(true);
    }));

  it("an idle focus screen runs no animation, nudges the slider's thumb once per 8 seconds and ticks its clock out of flow", () =>
    withFocus(WIDE, { titles: ['Only'] }, async (page) => {
      await page.getByRole('slider', { name: 'Slide to cross off task' }).waitFor();
      const result = await page.evaluate(async () => {
        const input = document.querySelector<HTMLInputElement>('input.cross-slider')!;
        const seen: {
          at: number;
          run: boolean;
          animations: number;
          shown: boolean;
          shift: number;
          offset: number[];
        }[] = [];
        const clock: { text: string; position: string; shape: string; hidden: string; box: number[] }[] = [];
        const timer = document.querySelector<HTMLElement>('[role="timer"]')!;
        const digits = timer.querySelector<HTMLElement>('[data-clock-digits]')!;
        const rect = (el: Element) => {
          const r = el.getBoundingClientRect();
          return [r.left, r.top, r.width, r.height].map((v) => Math.round(v));
        };
        const start = performance.now();
        while (performance.now() - start < 9000) {
          const sizer = getComputedStyle(timer, '::before');
          clock.push({
            text: digits.textContent ?? '',
            position: getComputedStyle(digits).position,
            shape: sizer.content,
            hidden: sizer.visibility,
            box: rect(digits).map((v, i) => v - rect(timer)[i]!),
          });
          const animations = document.getAnimations();
          // the stand-in's place without its motion, against the resting thumb's (46 px, at the track's start)
          const thumb = document.querySelector<HTMLElement>('[data-hint-thumb]')!;
          const box = thumb.getBoundingClientRect();
          const shift = new DOMMatrix(getComputedStyle(thumb).transform).m41;
          const track = input.getBoundingClientRect();
          seen.push({
            at: performance.now() - start,
            run: input.hasAttribute('data-hint-run'),
            animations: animations.length,
            shown: getComputedStyle(thumb).visibility === 'visible',
            shift,
            offset: [box.left - shift - track.left, box.top - track.top, box.width, track.height],
          });
          await new Promise((resolve) => setTimeout(resolve, 100));
        }
        return { seen, clock };
      });
      // The running clock's digits lie out of flow over a hidden copy of their shape, so a tick lays
      // out and repaints the digits alone.
      const { seen: samples, clock } = result;
      expect(new Set(clock.map((c) => c.text)).size).toBeGreaterThan(5);
      for (const c of clock) {
        expect(c).toEqual({
          text: c.text,
          position: 'absolute',
          shape: '"00:00"',
          hidden: 'hidden',
          box: [0, 0, 0, 0],
        });
      }
      // The nudge is stepped by a timer, not animated: an animation would draw a frame per refresh.
      expect(samples.filter((s) => s.animations > 0)).toEqual([]);
      const moving = samples.filter((s) => s.run);
      expect(moving.length).toBeGreaterThan(3);
      // One nudge of about a second in the window, and the thumb still before and after it.
      expect(moving[moving.length - 1]!.at - moving[0]!.at).toBeLessThan(1200);
      expect(moving.some((s) => s.shift > 0)).toBe(true);
      expect(samples.filter((s) => !s.run && s.shift !== 0)).toEqual([]);
      // only a small stand-in moves, shown only while it does, and it covers the resting thumb exactly
      expect(samples.filter((s) => s.shown !== s.run)).toEqual([]);
      for (const s of samples) expect(s.offset.map((v) => Math.round(v) + 0)).toEqual([0, 0, 46, 46]);
    }));

  it('a queue of one comes back under its new title and keeps it on the next answer', () =>
    withFocus(WIDE, { titles: ['Solo'] }, async (page) => {
      await slideOff(page);
      const next = page.getByRole('textbox', { name: 'Continuation task title' });
      await next.fill('Solo 2');
      await page.getByRole('button', { name: /More to do/ }).click();
      await expect.poll(() => title(page).textContent()).toBe('Solo 2');
      await slideOff(page);
      await expect.poll(() => next.inputValue()).toBe('Solo 2');
      await page.getByRole('button', { name: /More to do/ }).click();
      await expect.poll(() => title(page).textContent()).toBe('Solo 2');
      expect((await tasks(page)).filter((t) => !t.completed).map((t) => t.title)).toEqual(['Solo 2']);
    }));

  it('folds a five-item checklist by its items, also after a box is ticked, with the boxes beside their text', () =>
    withFocus(
      WIDE,
      { titles: ['Pack'], notes: { Pack: '- [ ] Passport\n- [ ] Tickets\n- [ ] Charger\n- [ ] Socks\n- [ ] Book' } },
      async (page) => {
        const note = page.getByRole('region', { name: 'Note' });
        const fold = note.getByRole('button', { expanded: false });
        await expect.poll(() => fold.textContent()).toMatch(/^\d more items?$/);
        const label = await fold.textContent();
        await fold.click();
        await note.getByRole('button', { name: 'Show less' }).click();
        expect(await fold.textContent()).toBe(label);

        // Ticking a box changes the note; the editor's trailing empty paragraph must not turn
        // the fold into "Show all".
        await note.getByRole('checkbox').first().click();
        await expect.poll(() => note.locator('li[data-checked="true"]').count()).toBe(1);
        await page.waitForTimeout(300);
        expect(await note.getByRole('button', { expanded: false }).textContent()).toBe(label);

        const gaps = await note.locator('li[data-checked]').evaluateAll((items) =>
          items.map((li) => {
            const box = li.querySelector('input')!.getBoundingClientRect();
            const range = document.createRange();
            range.selectNodeContents(li.querySelector('div')!);
            return range.getBoundingClientRect().left - box.right;
          }),
        );
        expect(gaps).toHaveLength(5);
        for (const gap of gaps) expect(gap).toBeLessThan(16);
      },
    ));

  it.each([
    ['wide', WIDE],
    ['narrow', NARROW],
  ])('on a %s window quick add leaves room for "Open mini focus"', (_name, viewport) =>
    withFocus(viewport, { titles: ['Only'], desktop: true }, async (page) => {
      const mini = (await page.getByRole('button', { name: 'Open mini focus' }).boundingBox())!;
      const quick = (await page.getByRole('button', { name: 'Quick add tasks' }).boundingBox())!;
      expect(overlaps(mini, quick)).toBe(false);
    }),
  );

  it('a dialog dims the account bar too', () =>
    withFocus(WIDE, { titles: ['Only'] }, async (page) => {
      // What is drawn on top at the middle of "Settings". A modal turns pointer events off
      // outside itself, which hit testing would skip; turn them back on for the link.
      const onTop = () =>
        page.evaluate(() => {
          const link = Array.from(document.querySelectorAll('a')).find((a) => a.textContent === 'Settings')!;
          link.style.pointerEvents = 'auto';
          const box = link.getBoundingClientRect();
          const hit = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
          return hit === link ? 'Settings' : (hit?.getAttribute('data-slot') ?? 'other');
        });
      expect(await onTop()).toBe('Settings');
      await page.getByRole('button', { name: "I don't want to do this" }).click();
      await page.getByRole('dialog').waitFor();
      expect(await onTop()).toBe('dialog-overlay');
    }));
});
