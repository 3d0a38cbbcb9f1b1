// What the main window's pages ask of the desktop shell. Pages call these hooks instead of
// reading the bridge; in a browser there is no shell and the answers are absent.
import { useMemo } from 'react';

// Read at each call: tests put a bridge in place per case.
const bridge = () => (typeof window === 'undefined' ? undefined : window.quorvDesktop);

/** Opens the mini-focus panel; undefined outside the desktop shell. */
export function useMiniFocusOpener(): (() => Promise<unknown>) | undefined {
  const desktop = bridge();
  return useMemo(() => (desktop ? () => desktop.openMiniFocus() : undefined), [desktop]);
}

/** True in the desktop shell's main window; its bridge is there before the page runs and never changes. */
export function inDesktopShell(): boolean {
  return bridge() !== undefined;
}

/** Opens a sign-in provider's page in the user's browser through the shell; undefined outside it. */
export function desktopAuthOpener(): ((address: string) => Promise<unknown>) | undefined {
  const desktop = bridge();
  return desktop ? (address) => desktop.openAuth(address) : undefined;
}

/** Opens one of the account's web pages in the user's browser through the shell; undefined outside it. */
export function desktopLinkOpener(): ((address: string) => Promise<unknown>) | undefined {
  const desktop = bridge();
  return desktop ? (address) => desktop.openAccountLink(address) : undefined;
}
