// The main window's pages, each loaded on its first visit. The entry hands this table to the
// router, so that app/ builds the routes without importing the screens.
import { lazyRouteComponent } from '@tanstack/react-router';
import type { MainPages } from './app/router';
import { markingFirstRender } from './app/startMarks';

export const mainPages: MainPages = {
  settings: lazyRouteComponent(() => import('@/screens/SettingsPage'), 'SettingsPage'),
  deleteAccount: lazyRouteComponent(() => import('@/account/DeleteAccountPage'), 'DeleteAccountPage'),
  more: lazyRouteComponent(() => import('@/screens/MorePage'), 'MorePage'),
  comingUp: lazyRouteComponent(() => import('@/screens/ComingUpPage'), 'ComingUpPage'),
  list: markingFirstRender(lazyRouteComponent(() => import('@/screens/ListPage'), 'ListPage')),
  focus: lazyRouteComponent(() => import('@/screens/FocusPage'), 'FocusPage'),
  results: lazyRouteComponent(() => import('@/screens/ResultsPage'), 'ResultsPage'),
};
