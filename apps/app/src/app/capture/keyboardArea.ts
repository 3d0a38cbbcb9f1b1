import { useEffect } from 'react';

export interface KeyboardArea {
  /** How far the visible area's bottom sits above the window's bottom (the on-screen keyboard). */
  inset: number;
  /** The visible area's height. */
  height: number;
}

export function readKeyboardArea(win: Pick<Window, 'innerHeight' | 'visualViewport'>): KeyboardArea {
  const viewport = win.visualViewport;
  if (!viewport) return { inset: 0, height: win.innerHeight };
  return { inset: Math.max(0, win.innerHeight - viewport.height - viewport.offsetTop), height: viewport.height };
}

export interface KeyboardAreaVars {
  inset: string;
  height: string;
  /** Also follow the window's own resize. */
  windowResize?: boolean;
}

/**
 * Keeps two custom properties on `element` in step with the visible area while `active`,
 * so a bottom sheet can sit on the on-screen keyboard and never grow under it.
 */
export function useKeyboardAreaVars(element: HTMLElement | null, active: boolean, vars: KeyboardAreaVars): void {
  const { inset, height, windowResize = false } = vars;
  useEffect(() => {
    if (!element || !active) return;
    const update = () => {
      const area = readKeyboardArea(window);
      element.style.setProperty(inset, `${area.inset}px`);
      element.style.setProperty(height, `${area.height}px`);
    };
    update();
    const viewport = window.visualViewport;
    viewport?.addEventListener('resize', update);
    viewport?.addEventListener('scroll', update);
    if (windowResize) window.addEventListener('resize', update);
    return () => {
      viewport?.removeEventListener('resize', update);
      viewport?.removeEventListener('scroll', update);
      if (windowResize) window.removeEventListener('resize', update);
    };
  }, [element, active, inset, height, windowResize]);
}
