// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { ReactNode } from 'react';
import {
  Outlet,
  RouterProvider,
  createMemoryHistory,
  createRootRoute,
  createRoute,
  createRouter,
} from '@tanstack/react-router';
import { WorkspaceProvider } from '@/app/workspace';
import type { WorkspaceDocument } from '@/domain';
import { task, workspace } from '@/domain/reducer.testkit';
import { activeWorkspaceRow, ensureLocalRows, runAction } from '@/store';
import { resetDatabase } from '@/store/testing/fixtures';
import { ComingUpPage } from './ComingUpPage';
import { FakeWorkspaceProvider, every, fakeWorkspace, once, schedule } from './schedule/schedule.testkit';

afterEach(cleanup);

/** The page under a router that also knows /list, inside the given provider. */
function renderPage(wrap: (children: ReactNode) => ReactNode) {
  const root = createRootRoute({ component: () => wrap(<Outlet />) });
  const router = createRouter({
    routeTree: root.addChildren([
      createRoute({ getParentRoute: () => root, path: '/coming-up', component: ComingUpPage }),
      createRoute({ getParentRoute: () => root, path: '/list', component: () => <p>The list</p> }),
    ]),
    history: createMemoryHistory({ initialEntries: ['/coming-up'] }),
  });
  render(<RouterProvider router={router} />);
  return { router, user: userEvent.setup() };
}

const now = new Date('2026-03-04T12:00:00.000Z'); // a Wednesday
const open = task('00000000-0000-4000-8000-000000000001', 'Call mum', 1);

function renderWith(doc: WorkspaceDocument) {
  const control = fakeWorkspace();
  const rendered = renderPage((children) => (
    <FakeWorkspaceProvider initial={doc} now={now} control={control}>
      {children}
    </FakeWorkspaceProvider>
  ));
  return { ...rendered, control };
}

const rowTitles = () =>
  screen
    .getAllByRole('listitem')
    .map((item) => within(item).getByRole('button').querySelector('span span')?.textContent);

describe('ComingUpPage', () => {
  it('says nothing is scheduled when no schedule is active', async () => {
    renderWith(workspace([], { schedules: [schedule('gone', 'Gone', once('2026-03-10'), { state: 'deleted' })] }));
    expect(await screen.findByRole('heading', { level: 1, name: 'Scheduled' })).toBeInTheDocument();
    expect(screen.getByText('0 scheduled · 0 repeat')).toBeInTheDocument();
    expect(
      screen.getByText(
        'Nothing scheduled yet. Schedule a task or make it repeat, for example rent, bills, or a monthly review.',
      ),
    ).toBeInTheDocument();
    expect(screen.queryByRole('list')).toBeNull();
  });

  it('lists the schedules by arrival under their groups', async () => {
    renderWith(
      workspace([open], {
        schedules: [
          schedule('d', 'Dentist', once('2026-03-25')),
          schedule('g', 'Gym', every('week', 1, '2026-02-25'), { nextDate: '2026-03-04', currentTaskId: open.id }),
          schedule('m', 'Missed call', once('2026-03-02'), {
            heldTask: task('00000000-0000-4000-8000-000000000009', 'Missed call', 9),
          }),
          schedule('r', 'Rent', every('month', 1, '2026-03-06')),
        ],
      }),
    );
    expect(await screen.findByText('4 scheduled · 2 repeat')).toBeInTheDocument();
    expect(screen.getAllByRole('heading', { level: 2 }).map((h) => h.textContent)).toEqual([
      'Waiting to arrive',
      'This week',
      'Next week',
      'March 2026',
    ]);
    expect(rowTitles()).toEqual(['Missed call', 'Rent', 'Gym', 'Dentist']);

    const rows = screen.getAllByRole('listitem');
    const gym = rows[2]!;
    expect(within(gym).getByRole('time')).toHaveAttribute('datetime', '2026-03-11');
    expect(within(gym).getByRole('time')).toHaveTextContent(/^Wed11$/);
    expect(within(gym).getByText('Every week on Wednesday')).toBeInTheDocument();
    expect(within(rows[0]!).getByText('Once · moved from the list')).toBeInTheDocument();
    expect(within(rows[1]!).getByText('Every month on day 6')).toBeInTheDocument();
  });

  it('opens the editor of a tapped row, fresh each time it opens', async () => {
    const { user } = renderWith(workspace([], { schedules: [schedule('r', 'Rent', every('month', 1, '2026-03-06'))] }));
    await user.click(await screen.findByRole('button', { name: /Rent/ }));
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByRole('heading', { name: 'Change schedule' })).toBeInTheDocument();
    const title = within(dialog).getByRole('textbox', { name: 'Scheduled task title' });
    expect(title).toHaveValue('Rent');
    await user.type(title, ' and bills');
    await user.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());

    await user.click(screen.getByRole('button', { name: /Rent/ }));
    expect(screen.getByRole('textbox', { name: 'Scheduled task title' })).toHaveValue('Rent');
  });

  it('adds a schedule for later, which then stands in the list', async () => {
    const { user, control } = renderWith(workspace([]));
    await user.click(await screen.findByRole('button', { name: 'Add for later…' }));
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByRole('heading', { name: 'Add later' })).toBeInTheDocument();
    await user.type(within(dialog).getByRole('textbox', { name: 'Scheduled task title' }), 'Water plants');
    await user.click(within(dialog).getByRole('button', { name: 'Schedule task' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(control.actions).toHaveLength(1);
    expect(rowTitles()).toEqual(['Water plants']);
    expect(screen.getByText('1 scheduled · 0 repeat')).toBeInTheDocument();
    expect(screen.getByRole('heading', { level: 2, name: 'This week' })).toBeInTheDocument();
  });

  it('goes back to this week’s list', async () => {
    const { user, router } = renderWith(workspace([]));
    await user.click(await screen.findByRole('link', { name: 'This week’s list' }));
    expect(await screen.findByText('The list')).toBeInTheDocument();
    expect(router.state.location.pathname).toBe('/list');
  });
});

describe('ComingUpPage over the local store', () => {
  beforeEach(async () => {
    // Only the calendar is pinned; timers and the database run for real.
    vi.useFakeTimers({ toFake: ['Date'], now, shouldAdvanceTime: true });
    await resetDatabase();
    await ensureLocalRows();
    await runAction('guest', { kind: 'setup', timezone: 'UTC', titles: ['Inbox zero'] });
  });
  afterEach(() => vi.useRealTimers());

  it('schedules and deletes through the workspace provider', async () => {
    const { user } = renderPage((children) => <WorkspaceProvider>{children}</WorkspaceProvider>);
    await user.click(await screen.findByRole('button', { name: 'Add for later…' }));
    await user.type(screen.getByRole('textbox', { name: 'Scheduled task title' }), 'Pay rent');
    await user.click(screen.getByRole('button', { name: 'Repeats' }));
    await user.click(screen.getByRole('button', { name: 'Schedule repeat' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(await screen.findByText('1 scheduled · 1 repeat')).toBeInTheDocument();

    const stored = async () => (await activeWorkspaceRow())!.local.schedules ?? [];
    const tomorrow = '2026-03-05';
    expect(await stored()).toEqual([
      expect.objectContaining({
        title: 'Pay rent',
        rule: every('month', 1, tomorrow),
        nextDate: tomorrow,
        state: 'active',
        version: 1,
      }),
    ]);

    await user.click(screen.getByRole('button', { name: /Pay rent/ }));
    await user.click(screen.getByRole('button', { name: 'Delete schedule' }));
    await user.click(screen.getByRole('button', { name: 'Confirm delete' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(await screen.findByText('0 scheduled · 0 repeat')).toBeInTheDocument();
    expect(await stored()).toEqual([expect.objectContaining({ state: 'deleted', version: 2 })]);
  });
});
