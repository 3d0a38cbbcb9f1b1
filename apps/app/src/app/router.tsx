import { useEffect } from 'react';
import {
  createRootRoute,
  createRoute,
  createRouter,
  lazyRouteComponent,
  redirect,
  useNavigate,
  type RouteComponent,
  type RouterHistory,
} from '@tanstack/react-router';
import { AppLayout } from './AppLayout';
import { ProjectUnavailablePage } from './ProjectUnavailablePage';
import { validateResultsSearch } from './resultsSearch';
import { routerOrigin } from './roles';
import { WorkspaceProvider } from './workspace';
import { FocusPublisher } from './desktop/FocusPublisher';

export function RootLayout() {
  return (
    <WorkspaceProvider>
      {window.quorvDesktop && <FocusPublisher bridge={window.quorvDesktop} />}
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

/** The pages of the main window by route; the entry supplies them, so app/ never imports the screens. */
export interface MainPages {
  settings: RouteComponent;
  deleteAccount: RouteComponent;
  more: RouteComponent;
  comingUp: RouteComponent;
  list: RouteComponent;
  focus: RouteComponent;
  results: RouteComponent;
}

function routeTree(pages: MainPages) {
  const page = (path: string, component: RouteComponent) =>
    createRoute({ getParentRoute: () => rootRoute, path, component });
  return rootRoute.addChildren([
    createRoute({ getParentRoute: () => rootRoute, path: '/', beforeLoad: toList }),
    page('/settings', pages.settings),
    page('/delete-account', pages.deleteAccount),
    page('/more', pages.more),
    page('/coming-up', pages.comingUp),
    page('/list', pages.list),
    createRoute({
      getParentRoute: () => rootRoute,
      path: '/setup',
      component: lazyRouteComponent(() => import('./Onboarding'), 'Onboarding'),
    }),
    page('/focus', pages.focus),
    createRoute({ getParentRoute: () => rootRoute, path: '/goal', beforeLoad: toList }),
    createRoute({
      getParentRoute: () => rootRoute,
      path: '/results',
      validateSearch: validateResultsSearch,
      component: pages.results,
    }),
    createRoute({ getParentRoute: () => rootRoute, path: '/projects/$projectId', component: ProjectUnavailablePage }),
  ]);
}

export function createMainRouter(pages: MainPages, history?: RouterHistory) {
  return createRouter({
    routeTree: routeTree(pages),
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
