// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { createMemoryHistory, RouterProvider } from '@tanstack/react-router';
import { newDocumentFocusSettings, type Pass, type Task, type WorkspaceDocument } from '@/domain';
import { crossed, task, workspace } from '@/domain/reducer.testkit';
import { ensureLocalRows, offlineDb, type OnboardingState } from '@/store';
import { resetDatabase } from '@/store/testing/fixtures';
import { AccountShell } from './AccountShell';
import { mainPages } from '@/mainPages';
import { createMainRouter } from './router';

vi.mock('@/store', async (importOriginal) => {
  const actual = await importOriginal<typeof import('@/store')>();
  return { ...actual, startContinuityLoop: vi.fn(() => () => {}) };
});

/** A window of the given width for the layout's media queries. */
function windowWidth(px: number) {
  vi.stubGlobal('matchMedia', (query: string) => {
    const min = /min-width:\s*(\d+)px/.exec(query);
    const max = /max-width:\s*(\d+)px/.exec(query);
    const matches = (min ? px >= Number(min[1]) : true) && (max ? px <= Number(max[1]) : true) && (min || max) !== null;
    return { matches, media: query, addEventListener() {}, removeEventListener() {} };
  });
}

const force = vi.fn();

function choosingPass(tasks: Task[]): Pass {
  return {
    id: 'p1',
    phase: 'choosing',
    kind: 'pass',
    candidates: tasks.map((t) => t.id),
    cursor: 0,
    dots: [],
    activeIndex: -1,
    autoSelectFirstTask: false,
    startedAt: '2026-03-02T09:00:00.000Z',
    elapsedSeconds: 0,
    focusStartedAt: null,
    crossedTaskId: null,
    startKind: 'list',
    policy: { ...newDocumentFocusSettings },
  } as Pass;
}

const openTasks = [task('t1', 'Write summary', 1), task('t2', 'Call the bank', 2)];

async function seed(doc: WorkspaceDocument | null, onboarding?: OnboardingState) {
  await ensureLocalRows();
  const row = (await offlineDb.workspaces.get('guest'))!;
  await offlineDb.workspaces.put({
    ...row,
    ...(doc ? { local: doc, base: doc } : {}),
    ...(onboarding ? { onboarding } : {}),
  });
}

function renderAt(address: string) {
  const router = createMainRouter(mainPages, createMemoryHistory({ initialEntries: [address] }));
  render(
    <AccountShell>
      <RouterProvider router={router} />
    </AccountShell>,
  );
  return router;
}

const layout = () =>
  waitFor(() => {
    const root = document.querySelector<HTMLElement>('[data-layout]');
    if (!root) throw new Error('no layout yet');
    return root;
  });
const onboarding = () => screen.queryByRole('region', { name: 'Onboarding' });
const sideBar = () => screen.queryByRole('navigation', { name: 'Main navigation' });
const bottomBar = () => screen.queryByRole('navigation', { name: 'Mobile navigation' });
const quickAdd = () => screen.queryByRole('button', { name: 'Quick add tasks' });

beforeEach(async () => {
  await resetDatabase();
  force.mockClear();
  window.quorvTheme = { get: () => 'system', force, set: async () => {} };
  windowWidth(1024);
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  delete window.quorvTheme;
  delete (window as { quorvDesktop?: unknown }).quorvDesktop;
});

describe('first-run flow', () => {
  it.each([
    ['/app/list', true],
    ['/app/results', true],
    ['/app/settings', false],
    ['/app/delete-account', false],
  ])('a workspace not set up on %s shows the flow: %s', async (address, shown) => {
    await seed(null);
    renderAt(address);
    const root = await layout();
    await waitFor(() => expect(within(root).getByRole('main')).not.toBeEmptyDOMElement());
    expect(onboarding() !== null).toBe(shown);
    if (shown) {
      expect(sideBar()).toBeNull();
      expect(bottomBar()).toBeNull();
      expect(quickAdd()).toBeNull();
      expect(root.querySelector('[data-window-edge]')).not.toBeNull();
    }
  });

  it('the first-run flow shows the notices below its own header, clear of the desktop title strip', async () => {
    let tell: ((state: { status: 'waiting' | 'idle' }) => void) | undefined;
    (window as { quorvDesktop?: unknown }).quorvDesktop = new Proxy(
      {},
      {
        get: (_bridge, name) =>
          typeof name !== 'string' || name === 'then'
            ? undefined
            : name === 'onLogin'
              ? (listener: typeof tell) => ((tell = listener), () => (tell = undefined))
              : name.startsWith('on')
                ? () => () => {}
                : () => new Promise(() => {}),
      },
    );
    await seed(null);
    renderAt('/app/list');
    const flow = await screen.findByRole('region', { name: 'Onboarding' });
    await waitFor(() => expect(tell).toBeDefined());
    act(() => tell!({ status: 'waiting' }));
    const notice = await within(flow).findByText('Finish signing in in your browser.');
    const header = flow.querySelector('header')!;
    expect(header.compareDocumentPosition(notice) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    expect(screen.getAllByText('Finish signing in in your browser.')).toHaveLength(1);
  });

  it('a configured workspace at the ready step shows the flow on /list and the page on /settings', async () => {
    await seed(workspace(openTasks), { step: 5, draft: '' });
    const router = renderAt('/app/list');
    await waitFor(() => expect(onboarding()).not.toBeNull());
    await router.navigate({ to: '/settings' });
    await waitFor(() => expect(onboarding()).toBeNull());
    expect(await screen.findByRole('navigation', { name: 'Main navigation' })).toBeInTheDocument();
  });

  it.each([
    ['without an onboarding record', undefined, '/list'],
    ['at an earlier step', { step: 2, draft: '' }, '/list'],
    ['at the ready step', { step: 5, draft: '' }, '/setup'],
  ])('a configured workspace on /setup %s', async (_, record, end) => {
    await seed(workspace(openTasks), record);
    const router = renderAt('/app/setup');
    await waitFor(() => expect(router.state.location.pathname).toBe(end));
    if (end === '/setup') expect(await screen.findByRole('region', { name: 'Onboarding' })).toBeInTheDocument();
    else await screen.findByRole('navigation', { name: 'Main navigation' });
  });
});

describe('side bar and bottom navigation', () => {
  it('a wide window shows the side bar with the open count and collapses it', async () => {
    await seed(workspace([...openTasks, crossed('d1', 'Done', 3, 'a1', '2026-03-02T10:00:00.000Z')]));
    renderAt('/app/results');
    const nav = await screen.findByRole('navigation', { name: 'Main navigation' });
    const list = within(nav).getByRole('link', { name: /This week’s list/ });
    expect(list).toHaveTextContent('This week’s list2');
    expect(within(nav).getByRole('link', { name: /Results/ })).toHaveAttribute('aria-current', 'page');
    expect(screen.getByRole('link', { name: 'Quorvanel home' })).toHaveAttribute('href', '/app/list');
    expect(bottomBar()).not.toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'Collapse sidebar' }));
    expect(screen.getByRole('button', { name: 'Expand sidebar' })).toBeInTheDocument();
    expect(screen.queryByRole('link', { name: 'Quorvanel home' })).toBeNull();
    expect(within(nav).getByRole('link', { name: 'This week’s list' })).not.toHaveTextContent('2');
  });

  it('shows 0 on the list link when every task is done', async () => {
    await seed(workspace([crossed('d1', 'Done', 1, 'a1', '2026-03-02T10:00:00.000Z')]));
    renderAt('/app/results');
    const nav = await screen.findByRole('navigation', { name: 'Main navigation' });
    expect(within(nav).getByRole('link', { name: /This week’s list/ })).toHaveTextContent(/0$/);
  });

  it.each([
    ['/app/settings', 'More'],
    ['/app/delete-account', 'More'],
    ['/app/more', 'More'],
    ['/app/results', 'Results'],
  ])('on a narrow window at %s the current bottom item is %s', async (address, current) => {
    windowWidth(500);
    await seed(workspace(openTasks));
    renderAt(address);
    const nav = await screen.findByRole('navigation', { name: 'Mobile navigation' });
    expect(sideBar()).toBeNull();
    const marked = within(nav)
      .getAllByRole('link')
      .filter((link) => link.getAttribute('aria-current') === 'page');
    expect(marked.map((link) => link.textContent)).toEqual([current]);
  });
});

describe('focus mode', () => {
  it('a wide window shows the account bar instead of the side bar, in the dark theme', async () => {
    await seed(workspace(openTasks));
    const router = renderAt('/app/focus');
    const root = await layout();
    await waitFor(() => expect(root.querySelector('.auth-header')).not.toBeNull());
    expect(sideBar()).toBeNull();
    expect(bottomBar()).toBeNull();
    expect(root).toHaveClass('dark');
    expect(force).toHaveBeenLastCalledWith(true);
    expect(root.querySelector('[data-window-edge] > .auth-header')).not.toBeNull();
    // Its controls sit in a landmark (the page's banner), not loose on the page.
    expect(
      within(root.querySelector<HTMLElement>('.auth-header')!)
        .getByRole('link', { name: 'Settings' })
        .closest('header, main, nav, aside'),
    ).not.toBeNull();
    expect(root.querySelector('.auth-header')!.tagName).toBe('HEADER');
    await router.navigate({ to: '/results' });
    await waitFor(() => expect(sideBar()).not.toBeNull());
    expect(force).toHaveBeenLastCalledWith(false);
    expect(root).not.toHaveClass('dark');
  });

  it('a narrow window shows only the notices', async () => {
    windowWidth(500);
    await seed(workspace(openTasks));
    renderAt('/app/focus');
    const root = await layout();
    await waitFor(() => expect(quickAdd()).not.toBeNull());
    expect(root.querySelector('.auth-header')).toBeNull();
    expect(sideBar()).toBeNull();
    expect(bottomBar()).toBeNull();
  });

  it('n while choosing opens the capture dialog, but not from a text field or with Command', async () => {
    await seed(workspace(openTasks, { pass: choosingPass(openTasks) }));
    renderAt('/app/focus');
    const root = await layout();
    await waitFor(() => expect(root.querySelector('.auth-header')).not.toBeNull());
    const field = document.createElement('input');
    root.append(field);
    fireEvent.keyDown(field, { key: 'n' });
    fireEvent.keyDown(window, { key: 'n', metaKey: true });
    expect(root).not.toHaveAttribute('data-capture-open');
    fireEvent.keyDown(window, { key: 'n' });
    expect(root).toHaveAttribute('data-capture-open');
  });
});

describe('quick add', () => {
  it.each([
    ['/app/list', false],
    ['/app/more', false],
    ['/app/results', true],
    ['/app/settings', true],
  ])('the floating button on %s: %s', async (address, shown) => {
    await seed(workspace(openTasks));
    renderAt(address);
    await screen.findByRole('navigation', { name: 'Main navigation' });
    expect(quickAdd() !== null).toBe(shown);
  });

  it('in a browser the button names Alt+Space, which opens and closes the capture dialog', async () => {
    await seed(workspace(openTasks));
    renderAt('/app/results');
    const root = await layout();
    const button = await waitFor(() => quickAdd()!);
    expect(button).toHaveAttribute('title', 'Quick add tasks (Alt+Space)');
    fireEvent.keyDown(window, { code: 'Space', altKey: true });
    expect(root).toHaveAttribute('data-capture-open');
    fireEvent.keyDown(window, { code: 'Space', altKey: true });
    expect(root).not.toHaveAttribute('data-capture-open');
    await userEvent.click(button);
    expect(root).toHaveAttribute('data-capture-open');
  });

  it('in the desktop shell Alt+Space is left to the system-wide shortcut', async () => {
    // The shell's bridge: every listener registers, every call is taken and left unanswered.
    (window as { quorvDesktop?: unknown }).quorvDesktop = new Proxy(
      {},
      {
        get: (_bridge, name) =>
          typeof name !== 'string' || name === 'then'
            ? undefined
            : name.startsWith('on')
              ? () => () => {}
              : () => new Promise(() => {}),
      },
    );
    await seed(workspace(openTasks));
    renderAt('/app/results');
    const root = await layout();
    const button = await waitFor(() => quickAdd()!);
    expect(button).toHaveAttribute('title', 'Quick add tasks');
    fireEvent.keyDown(window, { code: 'Space', altKey: true });
    expect(root).not.toHaveAttribute('data-capture-open');
  });
});
