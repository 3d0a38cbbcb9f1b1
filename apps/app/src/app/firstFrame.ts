// The main window's list as it last stood at rest, kept for the next start: a classic script
// (public/spa-public/first-frame.js) shows it as a picture while the application's code is still
// being evaluated, and the first screen's render takes it away. Kept only in a state the next
// start opens in (the list, scrolled to the top, nothing open over it, nothing being written);
// in any other, what was kept is forgotten, so an older list is never shown for a newer one.

/** Typed into the picture's composer before the list was live: whole lines, and the rest. */
export interface TypedBeforeStart {
  lines: string[];
  draft: string;
}

declare global {
  interface Window {
    /** Set by the classic script: the build the served document belongs to, and what was typed. */
    quorvFirstFrame?: { build: string; take?: () => TypedBeforeStart };
  }
}

export const FIRST_FRAME_KEY = 'quorvanel.first-frame';
const HOST_ID = 'first-frame';
const LIST_PATH = '/app/list';
// Where the main window opens, before the router has gone on to the list.
const START_PATHS = ['/app', '/app/'];
// Kept once the list has been still this long: not once per key or per frame of a change.
export const SETTLE_MS = 400;

/** What the classic script reads back. */
interface KeptFrame {
  build: string;
  day: string;
  html: string;
  rootClass: string;
  rootStyle: string;
}

/** The local day, written as the classic script writes it. */
export function dayOf(date: Date): string {
  return `${date.getFullYear()}-${date.getMonth() + 1}-${date.getDate()}`;
}

/** Takes the picture away, once the page's own first screen is there to be seen. */
export function dropFirstFrame(doc: Document = document): void {
  doc.getElementById(HOST_ID)?.remove();
}

/** What was typed into the picture, once; null when nothing was. */
export function takeTypedBeforeStart(): TypedBeforeStart | null {
  const typed = window.quorvFirstFrame?.take?.();
  return typed && (typed.lines.length > 0 || typed.draft !== '') ? typed : null;
}

/** Takes the picture away when the window has gone to another screen than the list. */
export function dropFirstFrameOffList(): void {
  const path = window.location.pathname;
  if (path !== LIST_PATH && !START_PATHS.includes(path)) dropFirstFrame();
}

// Open over the list: dialogs, menus, pickers (some in portals outside the root).
const OVERLAY =
  '[role="dialog"], [role="alertdialog"], [role="menu"], [role="listbox"], [data-radix-popper-content-wrapper]';

/** The root's markup as the next start would show it, or null when the list is not at rest. */
function restingMarkup(root: HTMLElement): string | null {
  const doc = root.ownerDocument;
  const win = doc.defaultView;
  if (!win || win.location.pathname !== LIST_PATH || win.scrollY !== 0) return null;
  if (!root.querySelector('section[aria-label="Task list"]')) return null;
  if (root.hasAttribute('aria-hidden') || doc.querySelector(OVERLAY)) return null;
  // A note or a title being written, which the next start does not open with.
  if (root.querySelector('textarea, [contenteditable="true"]') || root.querySelectorAll('input').length > 1)
    return null;
  const copy = root.cloneNode(true) as HTMLElement;
  // The composer starts empty; notices and errors are of this session only.
  for (const input of copy.querySelectorAll('input')) input.setAttribute('value', '');
  for (const passing of copy.querySelectorAll('[role="alert"], [data-transient]')) passing.remove();
  return copy.innerHTML;
}

function store(win: Window, write: (storage: Storage) => void): boolean {
  try {
    write(win.localStorage);
    return true;
  } catch {
    return false; // Full or unavailable storage: the next start simply has no picture.
  }
}

/**
 * Watches the root and keeps its markup whenever the list comes to rest, forgetting what was kept
 * as soon as it no longer stands for what the next start would show. Returns a stop function.
 */
export function keepFirstFrame(root: HTMLElement, now: () => Date = () => new Date()): () => void {
  const doc = root.ownerDocument;
  const win = doc.defaultView;
  const build = win?.quorvFirstFrame?.build;
  if (!win || build === undefined) return () => undefined;
  let timer: ReturnType<typeof setTimeout> | undefined;
  // Whether storage may hold a picture this page has not confirmed; unknown at first.
  let held = true;
  const forget = () => {
    if (held) held = !store(win, (s) => s.removeItem(FIRST_FRAME_KEY));
  };
  const settle = () => {
    timer = undefined;
    const html = restingMarkup(root);
    if (html === null) return forget();
    const top = doc.documentElement;
    const frame: KeptFrame = {
      build,
      day: dayOf(now()),
      html,
      // The theme is the next start's own; the window chrome is the shell's, set before the page runs.
      rootClass: Array.from(top.classList)
        .filter((c) => c !== 'dark')
        .join(' '),
      rootStyle: top.style.cssText.replace(/color-scheme:[^;]*;?/, ''),
    };
    held = true;
    if (!store(win, (s) => s.setItem(FIRST_FRAME_KEY, JSON.stringify(frame)))) forget();
  };
  const changed = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
    const path = win.location.pathname;
    if (START_PATHS.includes(path)) return;
    // Leaving the list (say, to sign out or start over) forgets it at once, not after a pause.
    if (path !== LIST_PATH) return forget();
    timer = setTimeout(settle, SETTLE_MS);
  };
  const observer = new win.MutationObserver(changed);
  observer.observe(root, { subtree: true, childList: true, attributes: true, characterData: true });
  // Overlays open in portals outside the root; scrolling the window changes no markup by itself.
  const body = new win.MutationObserver(changed);
  body.observe(doc.body, { childList: true });
  win.addEventListener('scroll', changed, { passive: true });
  changed();
  return () => {
    observer.disconnect();
    body.disconnect();
    win.removeEventListener('scroll', changed);
    if (timer !== undefined) clearTimeout(timer);
  };
}
