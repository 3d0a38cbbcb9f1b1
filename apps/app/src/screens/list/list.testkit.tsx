// A workspace context for the list screen's tests: run and pick apply the real reducer to a
// document in memory (the real provider over the local database has its own tests).
import { useCallback, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import {
  Outlet,
  RouterProvider,
  createMemoryHistory,
  createRootRoute,
  createRoute,
  createRouter,
} from '@tanstack/react-router';
import { render } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {
  WorkspaceContext,
  WorkspaceStatusStore,
  buildTaskIndex,
  indexActiveSchedules,
  type WorkspaceContextValue,
} from '@/app/workspace';
import { DomainError, nextPickStep, type WorkspaceAction, type WorkspaceDocument } from '@/domain';
import { Harness, task, workspace } from '@/domain/reducer.testkit';
import type { OnboardingValue } from '@/store';
import { TooltipProvider } from '@/ui';

/** A workspace of open tasks with these titles, in this order, all written on 2026-03-03. */
export function workspaceOfTitles(titles: readonly string[]): WorkspaceDocument {
  return workspace(
    titles.map((title, i) =>
      task(`11111111-0000-4000-8000-${String(i + 1).padStart(12, '0')}`, title, i + 1, {
        createdAt: '2026-03-03T09:00:00.000Z',
        firstWritten: '2026-03-03T09:00:00.000Z',
      }),
    ),
  );
}

/** A policy without automatic picks, for hand-built passes in screen tests. */
export const manualPolicy = {
  requireFirst: false,
  workFrom: 'beginning',
  limit: null,
  loop: false,
  supply: 'pick',
  selectionMode: 'manual',
  queueSize: 3,
  goalLinksEnabled: false,
  goalLedStart: 'off',
  showScheduleCount: false,
  suggestCheckBack: false,
} as const;

export interface ListControl {
  actions: WorkspaceAction[];
  picks: string[];
  onboarding: OnboardingValue[];
  current: () => WorkspaceDocument;
  /** While set, runs wait for it (busy stays up). */
  hold?: Promise<void>;
  failWith?: string;
}

export function listControl(): ListControl {
  return { actions: [], picks: [], onboarding: [], current: () => undefined as unknown as WorkspaceDocument };
}

function FakeProvider({
  initial,
  now,
  control,
  compose,
  children,
}: {
  initial: WorkspaceDocument;
  now: Date;
  control: ListControl;
  compose?: { draft?: string };
  children: ReactNode;
}) {
  const [doc, setDoc] = useState(initial);
  const [status] = useState(() => new WorkspaceStatusStore());
  const busyCount = useRef(0);
  const setError = useCallback((error: string | null) => status.set({ error }), [status]);
  const [composeOnOpen, setComposeOnOpen] = useState(compose !== undefined);
  const latest = useRef(initial);
  const harness = useMemo(() => new Harness(), []);
  control.current = () => latest.current;

  const apply = useCallback(
    async (step: (doc: WorkspaceDocument) => WorkspaceDocument) => {
      status.set({ busy: ++busyCount.current > 0 });
      setError(null);
      try {
        if (control.hold) await control.hold;
        if (control.failWith) throw new DomainError(control.failWith);
        const next = step(latest.current);
        latest.current = next;
        setDoc(next);
        return next;
      } catch (failure) {
        setError(failure instanceof Error ? failure.message : 'Could not save on this device');
        return undefined;
      } finally {
        status.set({ busy: --busyCount.current > 0 });
      }
    },
    [control, status, setError],
  );

  const at = now.toISOString();
  const run = useCallback(
    (action: WorkspaceAction) => {
      control.actions.push(action);
      return apply((current) => harness.run(current, action, at));
    },
    [apply, control, harness, at],
  );
  const pick = useCallback(
    (taskId: string) => {
      control.picks.push(taskId);
      return apply((current) => {
        let next = current;
        for (let step = nextPickStep(next, taskId); step; step = nextPickStep(next, taskId)) {
          next = harness.run(next, step as WorkspaceAction, at);
        }
        return next;
      });
    },
    [apply, control, harness, at],
  );
  const saveOnboarding = useCallback(
    async (value: OnboardingValue) => {
      control.onboarding.push(value);
      setComposeOnOpen(false);
      return true;
    },
    [control],
  );

  const value = {
    workspaceId: 'guest',
    composeOnOpen,
    ...(compose?.draft !== undefined ? { composeDraft: compose.draft } : {}),
    saveOnboarding,
    workspace: doc,
    taskIndex: buildTaskIndex(doc.tasks),
    activeSchedulesById: indexActiveSchedules(doc.schedules ?? []),
    status,
    run,
    clearError: () => setError(null),
    now,
    startingPoint: false,
    compareNext: async () => false,
    pick,
  } satisfies WorkspaceContextValue;
  const error = useSyncExternalStore(status.subscribe, () => status.state.error);
  return (
    <WorkspaceContext.Provider value={value}>
      <TooltipProvider>
        {error && <p data-testid="provider-error">{error}</p>}
        {children}
      </TooltipProvider>
    </WorkspaceContext.Provider>
  );
}

/** Renders a page at /list under a router that also knows /focus and /coming-up. */
export function renderListRoute(
  page: () => ReactNode,
  doc: WorkspaceDocument,
  options: { now: Date; compose?: { draft?: string } },
) {
  const control = listControl();
  const root = createRootRoute({
    component: () => (
      <FakeProvider initial={doc} now={options.now} control={control} compose={options.compose}>
        <Outlet />
      </FakeProvider>
    ),
  });
  const router = createRouter({
    routeTree: root.addChildren([
      createRoute({ getParentRoute: () => root, path: '/list', component: page }),
      createRoute({ getParentRoute: () => root, path: '/focus', component: () => <p>Focus screen</p> }),
      createRoute({ getParentRoute: () => root, path: '/coming-up', component: () => <p>Coming up</p> }),
    ]),
    history: createMemoryHistory({ initialEntries: ['/list'] }),
  });
  render(<RouterProvider router={router} />);
  return { router, control, user: userEvent.setup() };
}
