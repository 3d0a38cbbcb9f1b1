// Development preview of the results screen on a fixed week, for browser tests of its layout;
// not part of any build. Add ?empty to the address for a workspace with nothing crossed off.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import {
  Outlet,
  RouterProvider,
  createMemoryHistory,
  createRootRoute,
  createRoute,
  createRouter,
} from '@tanstack/react-router';
import '../../../index.css';
import { newWorkspaceDocument, type Attempt, type Task, type WorkspaceDocument } from '@/domain';
import { validateResultsSearch } from '@/app/resultsSearch';
import { WorkspaceContext, WorkspaceStatusStore, type WorkspaceContextValue } from '@/app/workspace';
import { ResultsPage } from '../../ResultsPage';

const now = new Date('2026-03-04T12:00:00.000Z');

function task(id: string, title: string, attempts: Attempt[], focusMinutes = 0): Task {
  const last = attempts.at(-1);
  return {
    id,
    title,
    completed: last?.outcome === 'done',
    createdAt: '2026-01-01T08:00:00.000Z',
    firstWritten: '2026-01-01T08:00:00.000Z',
    continuationOf: null,
    followUpOf: null,
    position: Number(id.slice(1)),
    attempts,
    focusIntervals:
      focusMinutes > 0
        ? [
            {
              startedAt: '2026-03-03T09:00:00.000Z',
              endedAt: new Date(Date.parse('2026-03-03T09:00:00.000Z') + focusMinutes * 60_000).toISOString(),
            },
          ]
        : [],
  };
}

const attempt = (id: string, at: string, outcome: Attempt['outcome'], title: string): Attempt => ({
  id,
  at,
  passId: null,
  outcome,
  title,
});

// Six finished tasks spread over the weeks before, and this week's mix.
const earlier = ['2026-01-14', '2026-01-21', '2026-01-22', '2026-02-04', '2026-02-18', '2026-02-25'].map((day, i) =>
  task(`t${i + 1}`, `Earlier task ${i + 1}`, [
    attempt(`e${i}`, `${day}T10:00:00.000Z`, 'done', `Earlier task ${i + 1}`),
  ]),
);
const thisWeek = [
  task(
    't10',
    'Write the quarterly report',
    [attempt('w1', '2026-03-02T10:00:00.000Z', 'done', 'Write the quarterly report')],
    95,
  ),
  task('t11', 'Call the bank', [attempt('w2', '2026-03-03T10:00:00.000Z', 'continued', 'Call the bank')], 25),
  task('t12', 'Book the car service', [attempt('w3', '2026-03-03T11:00:00.000Z', 'done', 'Book the car service')]),
  task('t13', 'Plan the trip', []),
  task('t14', 'Fix the bike', []),
];

function workspaceOf(tasks: Task[]): WorkspaceDocument {
  return { ...newWorkspaceDocument('UTC'), configured: true, tasks };
}

const empty = new URLSearchParams(window.location.search).has('empty');
const value = {
  workspace: workspaceOf(empty ? [task('t1', 'Only task', [])] : [...earlier, ...thisWeek]),
  now,
  status: new WorkspaceStatusStore(),
} as WorkspaceContextValue;

const rootRoute = createRootRoute({
  component: () => (
    <WorkspaceContext.Provider value={value}>
      <Outlet />
    </WorkspaceContext.Provider>
  ),
});
const router = createRouter({
  routeTree: rootRoute.addChildren([
    createRoute({
      getParentRoute: () => rootRoute,
      path: '/results',
      validateSearch: validateResultsSearch,
      component: ResultsPage,
    }),
  ]),
  history: createMemoryHistory({ initialEntries: ['/results'] }),
});

const root = document.getElementById('root');
if (root)
  createRoot(root).render(
    <StrictMode>
      <RouterProvider router={router} />
    </StrictMode>,
  );
document.body.dataset.ready = 'true';
