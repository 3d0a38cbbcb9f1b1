import { StrictMode, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { RouterProvider } from '@tanstack/react-router';
import { SignInPage } from '@/account/SignInPage';
import { ConnectAppPage } from '@/account/ConnectAppPage';
import { MiniFocusWindow } from '@/panels/MiniFocusWindow';
import { QuickAddWindow } from '@/panels/QuickAddWindow';
import { AccountShell } from './AccountShell';
import { decideRole, type RoleGlobals } from './roles';
import { createMainRouter, type MainPages, type MainRouter } from './router';
import { DesktopTitlebar } from './layout/DesktopTitlebar';
import { QuickAddShortcutDialog } from './desktop/QuickAddShortcutDialog';

export const TITLEBAR_HEIGHT_PX = 38;

/** The router of the main window, once it exists. */
export let mainRouter: MainRouter | undefined;

function openSettings() {
  void mainRouter?.navigate({ to: '/settings' });
}

/** Chooses this window's tree once, from its address and its bridge object, and renders it. */
export function mountApp(container: HTMLElement, pages: MainPages): void {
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
      tree = (
        <>
          {desktop && <DesktopTitlebar />}
          {window.quorvDesktop && <QuickAddShortcutDialog desktop={window.quorvDesktop} onSettings={openSettings} />}
          <AccountShell>
            <RouterProvider router={mainRouter} />
          </AccountShell>
        </>
      );
      break;
    }
  }
  createRoot(container).render(<StrictMode>{tree}</StrictMode>);
}
