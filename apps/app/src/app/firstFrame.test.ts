// The list kept at rest and shown by the next start before the application's code runs: the
// page's classic script (run in a page of its own, as the browser runs it) against what the
// application keeps.
import { readFileSync } from 'node:fs';
import { JSDOM } from 'jsdom';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { dayOf, dropFirstFrame, FIRST_FRAME_KEY, keepFirstFrame, SETTLE_MS } from './firstFrame';

const script = readFileSync(new URL('../../public/spa-public/first-frame.js', import.meta.url), 'utf8');
const ENTRY = '/spa-assets/index-abc.js';
const TODAY = new Date(2025, 2, 2, 9, 30);

const CHUNK = '/spa-assets/ListPage-abc.js';

const DEV_ENTRY = '/src/main.tsx';

// The page as the build serves it: the entry and its chunks' preloads in an inert template that the
// script starts. The development server's page keeps its entry script, and brings its styles with it.
function servedPage(entry = ENTRY) {
  const script =
    entry === DEV_ENTRY
      ? `<script type="module" src="${entry}"></script>`
      : `<template data-entry><link rel="modulepreload" crossorigin href="${entry}" data-entry><link rel="modulepreload" crossorigin href="${CHUNK}"></template>`;
  return `<!doctype html><html lang="en" class="desktop-shell" data-window-buttons="right"><head>
    ${script}
    <link rel="stylesheet" crossorigin href="/spa-assets/app-abc.css">
  </head><body><div id="root"></div></body></html>`;
}

interface Page {
  window: Window & typeof globalThis;
  frames: FrameRequestCallback[];
  /** The start-up points the page marked. */
  marks: string[];
}

// One start of the page at `path`, with `kept` in its storage, running the classic script.
function start(path: string, kept: string | null, entry = ENTRY): Page {
  const dom = new JSDOM(servedPage(entry), { url: `http://localhost${path}`, runScripts: 'outside-only' });
  const window = dom.window;
  if (kept !== null) window.localStorage.setItem(FIRST_FRAME_KEY, kept);
  const frames: FrameRequestCallback[] = [];
  window.requestAnimationFrame = (callback) => frames.push(callback);
  // The page's clock and timers are the test's.
  window.Date = Date;
  window.setTimeout = setTimeout;
  const marks: string[] = [];
  Object.defineProperty(window.performance, 'mark', { value: (name: string) => marks.push(name) });
  window.eval(script);
  return { window, frames, marks };
}

const started = (page: Page) => page.window.document.head.querySelector(`script[type="module"][src="${ENTRY}"]`);
const picture = (page: Page) => page.window.document.getElementById('first-frame');
// The code the page is fetching and compiling.
const fetching = (page: Page) =>
  [...page.window.document.head.querySelectorAll('link[rel="modulepreload"]')].map((link) => link.getAttribute('href'));

const LIST = `<section aria-label="Task list"><ul><li>Buy paint</li><li>Fix the gate</li></ul></section>
  <div data-composer><form><input aria-label="Add a task to the list" value="half a ti"></form></div>`;

// A page on the list at rest, keeping its frame as the application does.
function listAtRest(markup = LIST, entry = ENTRY) {
  const page = start('/app/list', null, entry);
  const root = page.window.document.getElementById('root')!;
  root.innerHTML = markup;
  const stop = keepFirstFrame(root, () => TODAY);
  const kept = () => page.window.localStorage.getItem(FIRST_FRAME_KEY);
  return { page, root, stop, kept };
}

// What a list at rest keeps, on the test's clock, for a next start to read.
async function keptFrame(entry = ENTRY) {
  vi.useFakeTimers({ now: TODAY });
  const { kept } = listAtRest(LIST, entry);
  await vi.advanceTimersByTimeAsync(SETTLE_MS);
  return kept();
}

afterEach(() => {
  vi.useRealTimers();
});

describe('the list kept for the next start', () => {
  it('is shown by the next start as an inert picture the document does not contain, before the code starts after a paint', async () => {
    const frame = await keptFrame();
    expect(frame).not.toBeNull();

    const next = start('/app/', frame);
    const host = picture(next)!;
    expect(host.hasAttribute('inert')).toBe(true);
    expect(host.getAttribute('aria-hidden')).toBe('true');
    const shown = host.shadowRoot!;
    expect([...shown.querySelectorAll('li')].map((li) => li.textContent)).toEqual(['Buy paint', 'Fix the gate']);
    // The composer starts empty, whatever it held when the list was kept.
    expect(shown.querySelector('input')!.getAttribute('value')).toBe('');
    // Drawn with the page's own style sheet, under the root element's classes and attributes.
    expect(shown.querySelector('link')!.getAttribute('href')).toBe('http://localhost/spa-assets/app-abc.css');
    const page = shown.querySelector('div')!;
    expect(page.classList.contains('desktop-shell')).toBe(true);
    expect(page.getAttribute('data-window-buttons')).toBe('right');
    expect(next.marks).toEqual(['start:frame']);
    // Nothing that queries the document (the page's code, a test driver) finds the picture's rows.
    expect(next.window.document.querySelector('section, li')).toBeNull();

    // The code starts once the picture has been painted and taken by the window: after the next
    // frame, in a task of its own. Until then none of it is even fetched.
    const nextFrame = () => next.frames.splice(0).forEach((callback) => callback(0));
    expect(started(next)).toBeNull();
    nextFrame();
    await vi.advanceTimersByTimeAsync(0);
    expect(started(next)).toBeNull();
    nextFrame();
    expect(started(next)).toBeNull();
    expect(fetching(next)).toEqual([]);
    await vi.advanceTimersByTimeAsync(0);
    expect(started(next)).not.toBeNull();
    // The entry's chunks come with it, not each after the module that imports it.
    expect(fetching(next)).toEqual([ENTRY, CHUNK]);

    dropFirstFrame(next.window.document);
    expect(picture(next)).toBeNull();
  });

  it('starts the code after a short wait when the page is not drawn, and takes the picture away if the code never does', async () => {
    const next = start('/app/list', await keptFrame());
    await vi.advanceTimersByTimeAsync(249);
    expect(started(next)).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(started(next)).not.toBeNull();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(picture(next)).toBeNull();
  });

  it('keeps the keys a quick user types into its composer, for the application to take once', async () => {
    const next = start('/app/', await keptFrame());
    const { window } = next;
    const composer = picture(next)!.shadowRoot!.querySelector('input')!;
    // Where the composer is drawn; the test's page lays nothing out.
    const form = composer.parentElement!;
    form.getBoundingClientRect = () => ({ left: 300, right: 900, top: 700, bottom: 740 }) as DOMRect;
    const press = (x: number, y: number) =>
      window.dispatchEvent(new window.MouseEvent('mousedown', { clientX: x, clientY: y }));
    const type = (...keys: string[]) =>
      keys.map((key) => window.dispatchEvent(new window.KeyboardEvent('keydown', { key, cancelable: true })));

    // Not asked for the composer yet: the keys are not the picture's.
    expect(type('x')).toEqual([true]);
    press(500, 720);
    expect(type(...'Buy mil'.split(''), 'x', 'Backspace', 'k', 'Enter', 'Enter')).not.toContain(true);
    type(...'Oil the hin'.split(''));
    // Shown as typed, and left alone with a modifier.
    expect(composer.getAttribute('value')).toBe('Oil the hin');
    expect(
      window.dispatchEvent(new window.KeyboardEvent('keydown', { key: 'q', ctrlKey: true, cancelable: true })),
    ).toBe(true);
    // A press elsewhere, then the list's "n": the composer again.
    press(10, 10);
    expect(type('g')).toEqual([true]);
    expect(type('n', 'g')).toEqual([false, false]);

    expect(window.quorvFirstFrame!.take!()).toEqual({ lines: ['Buy milk'], draft: 'Oil the hing' });
    expect(window.quorvFirstFrame!.take!()).toEqual({ lines: [], draft: '' });
    press(500, 720);
    expect(type('z')).toEqual([true]);
  });

  it('leaves the keys to the page once the picture is gone', async () => {
    const next = start('/app/', await keptFrame());
    next.window.dispatchEvent(new next.window.KeyboardEvent('keydown', { key: 'n' }));
    dropFirstFrame(next.window.document);
    const key = new next.window.KeyboardEvent('keydown', { key: 'b', cancelable: true });
    expect(next.window.dispatchEvent(key)).toBe(true);
    expect(next.window.quorvFirstFrame!.take!()).toEqual({ lines: [], draft: '' });
  });

  it('is not shown by a page of the development server, which starts its own code', async () => {
    const frame = await keptFrame(DEV_ENTRY);
    expect(frame).not.toBeNull();
    const next = start('/app/', frame, DEV_ENTRY);
    expect(picture(next)).toBeNull();
    expect(next.window.document.querySelectorAll('script[type="module"]')).toHaveLength(1);
  });

  it.each([
    ['another screen', (f: string) => ({ path: '/app/settings', kept: f, entry: ENTRY })],
    ['a panel', (f: string) => ({ path: '/app/quick-add', kept: f, entry: ENTRY })],
    ['another build', (f: string) => ({ path: '/app/', kept: f, entry: '/spa-assets/index-def.js' })],
    ['another day', (f: string) => ({ path: '/app/', kept: f.replace(dayOf(TODAY), '2025-3-1'), entry: ENTRY })],
    ['a damaged entry', () => ({ path: '/app/', kept: '{"html": "<li>', entry: ENTRY })],
    ['nothing kept', () => ({ path: '/app/', kept: null, entry: ENTRY })],
  ])('is not shown for %s, and the code starts at once', async (_, startOf) => {
    const { path, kept: frame, entry } = startOf((await keptFrame())!);
    const next = start(path, frame, entry);
    expect(picture(next)).toBeNull();
    expect(next.window.document.head.querySelector(`script[type="module"][src="${entry}"]`)).not.toBeNull();
  });

  it('leaves out notices of the session, and is kept again after each change once the list is still', async () => {
    vi.useFakeTimers({ now: TODAY });
    const { root, kept } = listAtRest(`${LIST}<p role="alert">Could not save</p><div data-transient>Undo</div>`);
    await vi.advanceTimersByTimeAsync(SETTLE_MS);
    const html = (JSON.parse(kept()!) as { html: string }).html;
    expect(html).toContain('Fix the gate');
    expect(html).not.toMatch(/Could not save|Undo/);

    root.querySelector('ul')!.insertAdjacentHTML('beforeend', '<li>Oil the hinges</li>');
    await vi.advanceTimersByTimeAsync(SETTLE_MS - 1);
    expect(kept()).not.toContain('Oil the hinges');
    await vi.advanceTimersByTimeAsync(1);
    expect(kept()).toContain('Oil the hinges');
  });

  type Change = (page: Page, root: HTMLElement) => void;
  it.each<[string, Change]>([
    [
      'scrolled down',
      (page) => {
        Object.defineProperty(page.window, 'scrollY', { value: 480 });
        page.window.dispatchEvent(new page.window.Event('scroll'));
      },
    ],
    [
      'a dialog open over it',
      (page) => {
        page.window.document.body.insertAdjacentHTML('beforeend', '<div role="dialog">Details</div>');
      },
    ],
    [
      'a note being written',
      (_, root) => {
        root.querySelector('form')!.insertAdjacentHTML('beforeend', '<div contenteditable="true">White</div>');
      },
    ],
    [
      'a title being renamed',
      (_, root) => {
        root.querySelector('li')!.innerHTML = '<input value="Buy pai">';
      },
    ],
  ])('is forgotten once the list is %s, rather than kept as it was', async (_, change) => {
    vi.useFakeTimers({ now: TODAY });
    const { page, root, kept } = listAtRest();
    await vi.advanceTimersByTimeAsync(SETTLE_MS);
    expect(kept()).not.toBeNull();
    change(page, root);
    await vi.advanceTimersByTimeAsync(SETTLE_MS);
    expect(kept()).toBeNull();
  });

  it('is forgotten at once when the window leaves the list (to sign out, say), without waiting for it to settle', async () => {
    vi.useFakeTimers({ now: TODAY });
    const { page, root, kept } = listAtRest();
    await vi.advanceTimersByTimeAsync(SETTLE_MS);
    page.window.history.pushState(null, '', '/app/settings');
    root.innerHTML = '<main>Settings</main>';
    await Promise.resolve();
    expect(kept()).toBeNull();
  });

  it('is neither kept nor forgotten by a page the served script did not mark with its build', async () => {
    vi.useFakeTimers({ now: TODAY });
    const dom = new JSDOM(servedPage(), { url: 'http://localhost/app/list' });
    dom.window.localStorage.setItem(FIRST_FRAME_KEY, 'kept');
    const root = dom.window.document.getElementById('root')!;
    root.innerHTML = LIST;
    keepFirstFrame(root, () => TODAY);
    await vi.advanceTimersByTimeAsync(SETTLE_MS);
    expect(dom.window.localStorage.getItem(FIRST_FRAME_KEY)).toBe('kept');
  });
});
