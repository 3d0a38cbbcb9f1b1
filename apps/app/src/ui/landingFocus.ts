import { useEffect, type RefObject } from 'react';

/** Whether keyboard focus has nowhere to be: on the page itself, as when the element that held it went away. */
export function focusFellToPage(): boolean {
  const active = document.activeElement;
  return active === null || active === document.body || active === document.documentElement;
}

/** Whether a dialog is open: the keyboard focus belongs to it, whatever arrives behind it. */
export const dialogOpen = () => document.querySelector('[role="dialog"], [role="alertdialog"]') !== null;

/**
 * Puts focus on what the user acts on next when a view arrives (on mount, and whenever `arrival`
 * changes to a value other than null), but only where the transition dropped it on the page: focus
 * the user placed elsewhere (a field, a link, a dialog) stays where it is.
 */
export function useLandingFocus(target: RefObject<HTMLElement | null>, arrival: unknown = true): void {
  useEffect(() => {
    if (arrival === null || !focusFellToPage() || dialogOpen()) return;
    target.current?.focus();
  }, [target, arrival]);
}
