import { useEffect } from 'react';
import {
  createRootRoute,
  createRoute,
  createRouter,
  lazyRouteComponent,
  redirect,
  useMatch,
  useNavigate,
  type RouterHistory,
} from '@tanstack/react-router';
import { AppLayout } from './AppLayout';
import { Onboarding } from './Onboarding';
import { ProjectUnavailablePage } from './ProjectUnavailablePage';
import { validateResultsSearch, type ResultsSearch } from './resultsSearch';
import { routerOrigin } from './roles';
import { WorkspaceProvider } from './workspace';

export function RootLayout() {
  return (
    <WorkspaceProvider>
      <AppLayout />
    </WorkspaceProvider>
  );
}

function PendingPage() {
  return <main role="status">Loading your workspace…</main>;
}

// Any address that names no page lands on the list, replacing the unknown entry.
function NotFound() {
  const navigate = useNavigate();
  useEffect(() => {
    void navigate({ to: '/list', replace: true });
  }, [navigate]);
  return null;
}

export const rootRoute = createRootRoute({ component: RootLayout, notFoundComponent: NotFound });

const toList = () => {
  throw redirect({ to: '/list', replace: true });
};

const page = (path: string, load: () => Promise<Record<string, unknown>>, name: string) =>
  createRoute({ getParentRoute: () => rootRoute, path, component: lazyRouteComponent(load, name) });

export const resultsRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: '/results',
  validateSearch: validateResultsSearch,
  component: lazyRouteComponent(() => import('@/screens/ResultsPage'), 'ResultsPage'),
});

/** The results page's period and date: only what the route validated, never other parameters. */
export function useResultsSearch(): ResultsSearch {
  return useMatch({ from: '/results', select: (match) => match._strictSearch as ResultsSearch });
}

const routeTree = rootRoute.addChildren([
  createRoute({ getParentRoute: () => rootRoute, path: '/', beforeLoad: toList }),
  page('/settings', () => import('@/screens/SettingsPage'), 'SettingsPage'),
  page('/delete-account', () => import('@/account/DeleteAccountPage'), 'DeleteAccountPage'),
  page('/more', () => import('@/screens/MorePage'), 'MorePage'),
  page('/coming-up', () => import('@/screens/ComingUpPage'), 'ComingUpPage'),
  page('/list', () => import('@/screens/ListPage'), 'ListPage'),
  createRoute({ getParentRoute: () => rootRoute, path: '/setup', component: Onboarding }),
  page('/focus', () => import('@/screens/FocusPage'), 'FocusPage'),
  createRoute({ getParentRoute: () => rootRoute, path: '/goal', beforeLoad: toList }),
  resultsRoute,
  createRoute({ getParentRoute: () => rootRoute, path: '/projects/$projectId', component: ProjectUnavailablePage }),
]);

export function createMainRouter(history?: RouterHistory) {
  return createRouter({
    routeTree,
    ...(history ? { history } : {}),
    basepath: '/app',
    origin: routerOrigin(window.location),
    defaultPreload: 'intent',
    defaultPendingComponent: PendingPage,
  });
}

export type MainRouter = ReturnType<typeof createMainRouter>;

declare module '@tanstack/react-router' {
  interface Register {
    router: MainRouter;
  }
}
