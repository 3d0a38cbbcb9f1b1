// Renders settings sections over the schedule screens' in-memory workspace (the real reducer)
// and, for pages with links, under a router that knows the linked routes.
import type { ReactNode } from 'react';
import { render } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {
  Outlet,
  RouterProvider,
  createMemoryHistory,
  createRootRoute,
  createRoute,
  createRouter,
} from '@tanstack/react-router';
import type { WorkspaceDocument } from '@/domain';
import { FakeWorkspaceProvider, fakeWorkspace } from '../schedule/schedule.testkit';

export const now = new Date('2026-03-04T12:00:00.000Z');

export function renderInWorkspace(doc: WorkspaceDocument, ui: ReactNode) {
  const control = fakeWorkspace();
  const rendered = render(
    <FakeWorkspaceProvider initial={doc} now={now} control={control}>
      {ui}
    </FakeWorkspaceProvider>,
  );
  return { ...rendered, control, user: userEvent.setup() };
}

export function renderRoutedPage(doc: WorkspaceDocument, path: string, page: () => ReactNode) {
  const control = fakeWorkspace();
  const root = createRootRoute({
    component: () => (
      <FakeWorkspaceProvider initial={doc} now={now} control={control}>
        <Outlet />
      </FakeWorkspaceProvider>
    ),
  });
  const others = ['/list', '/delete-account', '/settings', '/more'].filter((p) => p !== path);
  const router = createRouter({
    routeTree: root.addChildren([
      createRoute({ getParentRoute: () => root, path, component: page }),
      ...others.map((p) => createRoute({ getParentRoute: () => root, path: p, component: () => <p>Page {p}</p> })),
    ]),
    history: createMemoryHistory({ initialEntries: [path] }),
  });
  render(<RouterProvider router={router} />);
  return { router, control, user: userEvent.setup() };
}
