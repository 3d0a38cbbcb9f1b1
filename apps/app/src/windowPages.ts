// The pages of the windows other than the main one. The entry hands this table to mountApp, so
// that app/ chooses a window's tree without importing the pages; each loads only in the window
// that shows it, so the main window's script holds none of them. (The shell's panels have pages
// of their own; these serve the same addresses opened through this page.)
import { lazy } from 'react';
import type { WindowPages } from './app/mountApp';

export const windowPages: WindowPages = {
  'sign-in': lazy(() => import('@/account/SignInPage').then((m) => ({ default: m.SignInPage }))),
  connect: lazy(() => import('@/account/ConnectAppPage').then((m) => ({ default: m.ConnectAppPage }))),
  'mini-focus': lazy(() => import('@/panels/MiniFocusWindow').then((m) => ({ default: m.MiniFocusWindow }))),
  'quick-add': lazy(() => import('@/panels/QuickAddWindow').then((m) => ({ default: m.QuickAddWindow }))),
};
