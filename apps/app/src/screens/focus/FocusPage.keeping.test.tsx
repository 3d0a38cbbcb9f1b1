// @vitest-environment jsdom
// The page against a provider whose document the test replaces, as a sync from another device does.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {
  Outlet,
  RouterProvider,
  createMemoryHistory,
  createRootRoute,
  createRoute,
  createRouter,
} from '@tanstack/react-router';
import { useState } from 'react';
import {
  WorkspaceContext,
  WorkspaceStatusStore,
  buildTaskIndex,
  indexActiveSchedules,
  type WorkspaceContextValue,
} from '@/app/workspace';
import type { Pass, WorkspaceAction, WorkspaceDocument } from '@/domain';
import { Harness, task, workspace } from '@/domain/reducer.testkit';
import { TooltipProvider } from '@/ui';
import { FocusPage } from '../FocusPage';

const now = new Date('2026-03-04T12:00:00.000Z');
const at = now.toISOString();
const id = (n: number) => `11111111-0000-4000-8000-${String(n).padStart(12, '0')}`;
const written = { createdAt: '2026-03-04T09:00:00.000Z', firstWritten: '2026-03-04T09:00:00.000Z' };
const rent = task(id(1), 'Pay rent', 1, written);
const mum = task(id(2), 'Call mum', 2, written);

const policy = {
  requireFirst: false,
  workFrom: 'beginning',
  limit: null,
  loop: false,
  supply: 'pick',
  selectionMode: 'manual',
  queueSize: 3,
};
const focusPass = (dots: string[], extra: Partial<Pass> = {}) =>
  ({
    id: 'p1',
    version: 1,
    phase: 'focus',
    kind: 'pass',
    candidates: dots,
    cursor: dots.length,
    dots,
    activeIndex: dots.length - 1,
    autoSelectFirstTask: false,
    startedAt: '2026-03-04T11:00:00.000Z',
    elapsedSeconds: 0,
    focusStartedAt: null,
    crossedTaskId: null,
    startKind: 'manual',
    policy,
    ...extra,
  }) as unknown as Pass;

function renderWith(initial: WorkspaceDocument, answer: (action: WorkspaceAction) => WorkspaceDocument | undefined) {
  const actions: WorkspaceAction[] = [];
  let replace: (doc: WorkspaceDocument) => void = () => {};
  function Provider() {
    const [doc, setDoc] = useState(initial);
    replace = setDoc;
    const run = async (action: WorkspaceAction) => {
      actions.push(action);
      const next = answer(action);
      if (next) setDoc(next);
      return next;
    };
    const value = {
      workspaceId: 'guest',
      composeOnOpen: false,
      saveOnboarding: async () => true,
      workspace: doc,
      taskIndex: buildTaskIndex(doc.tasks),
      activeSchedulesById: indexActiveSchedules(doc.schedules ?? []),
      status: new WorkspaceStatusStore(),
      run,
      clearError: () => {},
      now,
      startingPoint: false,
      compareNext: async () => false,
      pick: async () => undefined,
    } satisfies WorkspaceContextValue;
    return (
      <WorkspaceContext.Provider value={value}>
        <TooltipProvider>
          <Outlet />
        </TooltipProvider>
      </WorkspaceContext.Provider>
    );
  }
  const root = createRootRoute({ component: Provider });
  const router = createRouter({
    routeTree: root.addChildren([
      createRoute({ getParentRoute: () => root, path: '/focus', component: FocusPage }),
      createRoute({ getParentRoute: () => root, path: '/list', component: () => <p>List screen</p> }),
    ]),
    history: createMemoryHistory({ initialEntries: ['/focus'] }),
  });
  render(<RouterProvider router={router} />);
  return { actions, router, user: userEvent.setup(), replace: (doc: WorkspaceDocument) => act(() => replace(doc)) };
}

const harness = new Harness();
const crossedDoc = harness.run(
  workspace([rent, mum], { pass: focusPass([rent.id]) }),
  { kind: 'cross', taskId: rent.id },
  at,
);
// Another device answered the crossing and moved on to the next task.
const movedOn: WorkspaceDocument = { ...crossedDoc, pass: focusPass([rent.id, mum.id], { version: 2 }) };

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('a shared pass moved on another device', () => {
  it('follows at once when there is no draft', async () => {
    const { replace } = renderWith(crossedDoc, () => undefined);
    await screen.findByRole('heading', { level: 1, name: 'Pay rent' });
    replace(movedOn);
    expect(await screen.findByRole('heading', { level: 1, name: 'Call mum' })).toBeInTheDocument();
  });

  it('keeps the crossed task and its draft, and answers with follow-ups only', async () => {
    const { user, replace, actions } = renderWith(crossedDoc, () => movedOn);
    await user.click(await screen.findByRole('button', { name: 'Add a follow-up…' }));
    await user.type(
      within(screen.getByRole('group', { name: 'Follow-up tasks' })).getByRole('textbox', { name: 'Task 1' }),
      'Call bank',
    );
    replace(movedOn);
    expect(await screen.findByText(/Focus changed on another device\. Your draft is still here/)).toBeInTheDocument();
    expect(screen.getByRole('heading', { level: 1, name: 'Pay rent' })).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: /^Done/ }));
    await waitFor(() =>
      expect(actions).toEqual([{ kind: 'follow-up', taskId: rent.id, drafts: [{ title: 'Call bank' }] }]),
    );
  });

  it('shows the current task once the draft is discarded', async () => {
    const { user, replace } = renderWith(crossedDoc, () => undefined);
    const field = await screen.findByRole('textbox', { name: 'Continuation task title' });
    await user.type(field, ' today');
    replace(movedOn);
    await user.click(await screen.findByRole('button', { name: 'Discard draft and view current task' }));
    expect(await screen.findByRole('heading', { level: 1, name: 'Call mum' })).toBeInTheDocument();
  });
});

describe('starting from the focus screen', () => {
  const choosing = (doc: WorkspaceDocument) => ({
    ...doc,
    pass: focusPass([], { phase: 'choosing', activeIndex: -1, cursor: 0, candidates: [rent.id] }),
  });
  const focusing = (doc: WorkspaceDocument) => ({ ...doc, pass: focusPass([rent.id]) });
  it.each([
    ['a pass still choosing goes to the list', choosing, '/list'],
    ['a pass in focus at once stays here', focusing, '/focus'],
  ])('%s', async (_, after, path) => {
    const initial = workspace([rent, mum]);
    const { user, router, actions } = renderWith(initial, () => after(initial));
    await user.click(await screen.findByRole('button', { name: 'Start working' }));
    await waitFor(() => expect(actions).toEqual([{ kind: 'start' }]));
    await waitFor(() => expect(router.state.location.pathname).toBe(path));
    // Seen after the start's answer has been drawn, so a late navigation would have happened by now.
    if (path === '/list') await screen.findByText('List screen');
    else await screen.findByRole('heading', { level: 1, name: 'Pay rent' });
    expect(router.state.location.pathname).toBe(path);
  });
});
