// What the main window's pages ask of the desktop shell. Pages call these hooks instead of
// reading the bridge; in a browser there is no shell and the answers are absent.
import { useMemo } from 'react';

/** Opens the mini-focus panel; undefined outside the desktop shell. */
export function useMiniFocusOpener(): (() => Promise<unknown>) | undefined {
  const bridge = typeof window === 'undefined' ? undefined : window.quorvDesktop;
  return useMemo(() => (bridge ? () => bridge.openMiniFocus() : undefined), [bridge]);
}

/** True in the desktop shell's main window; its bridge is there before the page runs and never changes. */
export function inDesktopShell(): boolean {
  return typeof window !== 'undefined' && window.quorvDesktop !== undefined;
}
