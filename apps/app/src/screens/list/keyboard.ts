import { useEffect, useRef } from 'react';
import { ignoreShortcutKey } from './ignoreShortcutKey';
import { revealRow, rowElement } from './reveal';

export const KEYBOARD_INSET = '--list-keyboard-inset';
export const KEYBOARD_SPACE = '--list-keyboard-space';

/** How far the on-screen keyboard covers the window: [inset, space] in pixels. */
export function keyboardOffsets(
  innerHeight: number,
  viewport: { height: number; offsetTop: number } | null,
): [number, number] {
  if (!viewport) return [0, 0];
  return [Math.max(0, innerHeight - viewport.height - viewport.offsetTop), Math.max(0, innerHeight - viewport.height)];
}

/** Scrolls the window so the row's bottom sits above the composer (12 px clear). */
export function keepRowAboveComposer(taskId: string, list: Element | null, composer: Element | null): void {
  if (!list || !composer) return;
  const row = rowElement(taskId, list);
  if (!row) {
    // Far from the view: scrolled to first, then clear of the composer once it is drawn.
    revealRow(taskId, 'end', () => {
      if (rowElement(taskId, list)) keepRowAboveComposer(taskId, list, composer);
    });
    return;
  }
  const limit = composer.getBoundingClientRect().top - 12;
  const below = row.getBoundingClientRect().bottom - limit;
  if (below > 0) window.scrollBy({ top: below });
}

const HAND_SCROLL_KEYS = new Set(['ArrowUp', 'ArrowDown', 'PageUp', 'PageDown', 'Home', 'End', ' ']);

/** Calls onScroll when the user scrolls the page by hand. */
export function useHandScroll(onScroll: () => void): void {
  const callback = useRef(onScroll);
  callback.current = onScroll;
  useEffect(() => {
    const forget = () => callback.current();
    const onKey = (event: KeyboardEvent) => {
      if (HAND_SCROLL_KEYS.has(event.key) && !ignoreShortcutKey(event)) forget();
    };
    window.addEventListener('touchmove', forget, { passive: true });
    window.addEventListener('wheel', forget, { passive: true });
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('touchmove', forget);
      window.removeEventListener('wheel', forget);
      window.removeEventListener('keydown', onKey);
    };
  }, []);
}

/**
 * While composing, keeps the keyboard offsets on the document element and calls onResize when
 * the visible area changed size; removes them when composing ends.
 */
export function useKeyboardInset(composing: boolean, onResize: () => void): void {
  const callback = useRef(onResize);
  callback.current = onResize;
  useEffect(() => {
    if (!composing) return;
    const root = document.documentElement;
    const viewport = window.visualViewport ?? null;
    let frame = 0;
    let inset = '';
    let space = '';
    let size = viewport ? `${viewport.width}x${viewport.height}` : '';
    const measure = () => {
      frame = 0;
      const [nextInset, nextSpace] = keyboardOffsets(window.innerHeight, viewport);
      const insetText = `${nextInset}px`;
      const spaceText = `${nextSpace}px`;
      if (insetText !== inset) root.style.setProperty(KEYBOARD_INSET, (inset = insetText));
      if (spaceText !== space) root.style.setProperty(KEYBOARD_SPACE, (space = spaceText));
      const nextSize = viewport ? `${viewport.width}x${viewport.height}` : '';
      if (nextSize !== size) {
        size = nextSize;
        callback.current();
      }
    };
    const schedule = () => {
      if (!frame) frame = requestAnimationFrame(measure);
    };
    measure();
    viewport?.addEventListener('resize', schedule);
    viewport?.addEventListener('scroll', schedule);
    window.addEventListener('resize', schedule);
    return () => {
      if (frame) cancelAnimationFrame(frame);
      viewport?.removeEventListener('resize', schedule);
      viewport?.removeEventListener('scroll', schedule);
      window.removeEventListener('resize', schedule);
      root.style.removeProperty(KEYBOARD_INSET);
      root.style.removeProperty(KEYBOARD_SPACE);
    };
  }, [composing]);
}
