import { lazy, StrictMode, Suspense, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { RouterProvider } from '@tanstack/react-router';
import { AccountShell } from './AccountShell';
import type { FirstReads } from './startup';
import { decideRole, type RoleGlobals } from './roles';
import { createMainRouter, type MainPages, type MainRouter } from './router';
import { DesktopTitlebar } from './layout/DesktopTitlebar';
import { QuickAddShortcutDialog } from './desktop/QuickAddShortcutDialog';

export const TITLEBAR_HEIGHT_PX = 38;

// The other windows' trees are loaded only by the window that shows them, so the main window's
// script holds none of them. (The shell's panels have pages of their own; these serve the same
// addresses opened through this page.)
const SignInPage = lazy(() => import('@/account/SignInPage').then((m) => ({ default: m.SignInPage })));
const ConnectAppPage = lazy(() => import('@/account/ConnectAppPage').then((m) => ({ default: m.ConnectAppPage })));
const MiniFocusWindow = lazy(() => import('@/panels/MiniFocusWindow').then((m) => ({ default: m.MiniFocusWindow })));
const QuickAddWindow = lazy(() => import('@/panels/QuickAddWindow').then((m) => ({ default: m.QuickAddWindow })));

/** The router of the main window, once it exists. */
export let mainRouter: MainRouter | undefined;

function openSettings() {
  void mainRouter?.navigate({ to: '/settings' });
}

/**
 * Chooses this window's tree once, from its address and its bridge object, and renders it. `start`
 * is the main window's start-up if the entry began it already.
 */
export function mountApp(container: HTMLElement, pages: MainPages, start?: Promise<FirstReads>): void {
  const globals = window as unknown as RoleGlobals;
  const desktop = globals.quorvDesktop !== undefined;
  if (desktop) {
    const root = document.documentElement;
    root.classList.add('desktop-shell');
    root.style.setProperty('--desktop-titlebar-height', `${TITLEBAR_HEIGHT_PX}px`);
  }
  let tree: ReactNode;
  switch (decideRole(window.location.pathname, globals)) {
    case 'sign-in':
      tree = <SignInPage />;
      break;
    case 'connect':
      tree = <ConnectAppPage />;
      break;
    case 'mini-focus':
      tree = <MiniFocusWindow />;
      break;
    case 'quick-add':
      tree = <QuickAddWindow />;
      break;
    case 'main': {
      mainRouter = createMainRouter(pages);
      // Matching the address and loading the page's code overlap the database work too; the
      // provider's own load when it mounts then finds them done.
      void mainRouter.load();
      tree = (
        <>
          {desktop && <DesktopTitlebar />}
          {window.quorvDesktop && <QuickAddShortcutDialog desktop={window.quorvDesktop} onSettings={openSettings} />}
          <AccountShell start={start}>
            <RouterProvider router={mainRouter} />
          </AccountShell>
        </>
      );
      break;
    }
  }
  createRoot(container).render(
    <StrictMode>
      <Suspense fallback={null}>{tree}</Suspense>
    </StrictMode>,
  );
}
