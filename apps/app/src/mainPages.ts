// The main window's pages, each loaded on its first visit. The entry hands this table to the
// router, so that app/ builds the routes without importing the screens.
import { lazyRouteComponent } from '@tanstack/react-router';
import type { MainPages } from './app/router';

export const mainPages: MainPages = {
  settings: lazyRouteComponent(() => import('@/screens/SettingsPage'), 'SettingsPage'),
  deleteAccount: lazyRouteComponent(() => import('@/account/DeleteAccountPage'), 'DeleteAccountPage'),
  more: lazyRouteComponent(() => import('@/screens/MorePage'), 'MorePage'),
  comingUp: lazyRouteComponent(() => import('@/screens/ComingUpPage'), 'ComingUpPage'),
  list: lazyRouteComponent(() => import('@/screens/ListPage'), 'ListPage'),
  focus: lazyRouteComponent(() => import('@/screens/FocusPage'), 'FocusPage'),
  results: lazyRouteComponent(() => import('@/screens/ResultsPage'), 'ResultsPage'),
};
