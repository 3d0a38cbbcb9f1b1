import { StrictMode, Suspense, type ComponentType, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { RouterProvider } from '@tanstack/react-router';
import { AccountShell } from './AccountShell';
import type { FirstReads } from './startup';
import { decideRole, type RoleGlobals, type WindowRole } from './roles';
import { createMainRouter, type MainPages, type MainRouter } from './router';
import { DesktopTitlebar } from './layout/DesktopTitlebar';
import { dropFirstFrameOffList, keepFirstFrame } from './firstFrame';
import { QuickAddRelay } from './desktop/QuickAddRelay';
import { QuickAddShortcutDialog } from './desktop/QuickAddShortcutDialog';

export const TITLEBAR_HEIGHT_PX = 38;

/** The page of each window but the main one, given by the entry. */
export type WindowPages = Record<Exclude<WindowRole, 'main'>, ComponentType>;

/** The router of the main window, once it exists. */
export let mainRouter: MainRouter | undefined;

function openSettings() {
  void mainRouter?.navigate({ to: '/settings' });
}

/**
 * Chooses this window's tree once, from its address and its bridge object, and renders it. `start`
 * is the main window's start-up if the entry began it already.
 */
export function mountApp(
  container: HTMLElement,
  pages: MainPages,
  windows: WindowPages,
  start?: Promise<FirstReads>,
): void {
  const globals = window as unknown as RoleGlobals;
  const desktop = globals.quorvDesktop !== undefined;
  if (desktop) {
    const root = document.documentElement;
    root.classList.add('desktop-shell');
    root.style.setProperty('--desktop-titlebar-height', `${TITLEBAR_HEIGHT_PX}px`);
  }
  let tree: ReactNode;
  const role = decideRole(window.location.pathname, globals);
  switch (role) {
    case 'sign-in':
    case 'connect':
    case 'mini-focus':
    case 'quick-add': {
      const Page = windows[role];
      tree = <Page />;
      break;
    }
    case 'main': {
      mainRouter = createMainRouter(pages);
      // Matching the address and loading the page's code overlap the database work too; the
      // provider's own load when it mounts then finds them done.
      void mainRouter.load();
      // The picture of the list stands only for the list: any other first screen takes it away.
      mainRouter.subscribe('onResolved', dropFirstFrameOffList);
      keepFirstFrame(container);
      tree = (
        <>
          {desktop && <DesktopTitlebar />}
          {window.quorvDesktop && <QuickAddRelay desktop={window.quorvDesktop} />}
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
