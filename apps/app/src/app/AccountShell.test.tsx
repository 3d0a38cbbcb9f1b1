// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { createMemoryHistory, createRootRoute, createRouter, RouterProvider } from '@tanstack/react-router';
import { newWorkspaceDocument } from '@/domain';
import { task } from '@/domain/reducer.testkit';
import { ensureLocalRows, offlineDb, type OutboxEntry, type SessionRecord, type WorkspaceRow } from '@/store';
import { accountDocument, resetDatabase, seedAccountRow } from '@/store/testing/fixtures';
import * as store from '@/store';
import { AccountShell } from './AccountShell';
import { AccountSlot, HeaderSlot, MoreSlot, useNoticesSlot, useOnboardingSlot } from './account-shell/slots';
import { FocusUpdatedNotice } from './account-shell/Notices';
import { startLocalWorkspace, type FirstReads } from './startup';
import { useWorkspace, WorkspaceProvider } from './workspace';

const loop = vi.hoisted(() => ({ stop: () => {} }));

// The continuity loop and the network are another area's; here the loop is a spy so the shell's
// start and stop can be seen, and session checks are the test's to answer.
vi.mock('@/store', async (importOriginal) => {
  const actual = await importOriginal<typeof import('@/store')>();
  return {
    ...actual,
    startContinuityLoop: vi.fn(() => loop.stop),
    ensureLocalRows: vi.fn(actual.ensureLocalRows),
    keepLinkedTasks: vi.fn(actual.keepLinkedTasks),
    checkSession: vi.fn(actual.checkSession),
    signOut: vi.fn(async () => {}),
  };
});

function Slots() {
  const notices = useNoticesSlot();
  const onboarding = useOnboardingSlot();
  return (
    <>
      <section aria-label="header">
        <HeaderSlot>
          <span>Page control</span>
        </HeaderSlot>
      </section>
      <section aria-label="notices">{notices}</section>
      <section aria-label="more">
        <MoreSlot />
      </section>
      <section aria-label="side bar">
        <AccountSlot collapsed={false} />
      </section>
      <section aria-label="onboarding">{onboarding}</section>
    </>
  );
}

function WorkspaceTitles() {
  const { workspace } = useWorkspace();
  return (
    <section aria-label="workspace">
      {workspace.tasks.map((t) => (
        <p key={t.id}>{t.title}</p>
      ))}
    </section>
  );
}

function renderShell(start?: Promise<FirstReads>) {
  const router = createRouter({
    routeTree: createRootRoute({
      component: () => (
        <WorkspaceProvider>
          <Slots />
          <WorkspaceTitles />
        </WorkspaceProvider>
      ),
    }),
    history: createMemoryHistory({ initialEntries: ['/'] }),
  });
  return render(
    <AccountShell start={start}>
      <RouterProvider router={router as never} />
    </AccountShell>,
  );
}

const region = (name: string) => within(screen.getByRole('region', { name }));

async function session(changes: Partial<SessionRecord>) {
  await offlineDb.settings.update('session', changes);
}

function blockedEntry(extra: Partial<OutboxEntry> = {}): OutboxEntry {
  return {
    id: 'm1',
    workspaceId: 'account:u1',
    order: 1,
    action: { kind: 'rename', mutationId: 'm1', revision: 7, occurredAt: '2026-03-02T10:00:00.000Z' } as never,
    request: null,
    state: 'blocked',
    error: 'Task not found.',
    ...extra,
  };
}

beforeEach(async () => {
  await resetDatabase();
  vi.mocked(store.startContinuityLoop).mockClear();
  vi.mocked(store.keepLinkedTasks).mockClear();
  // Pushes started by the buttons wait forever instead of reaching a network.
  vi.stubGlobal('fetch', () => new Promise(() => {}));
});

afterEach(() => {
  cleanup();
  delete (window as { quorvDesktop?: unknown }).quorvDesktop;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  window.history.replaceState(null, '', '/');
});

describe('start-up', () => {
  it('takes the linked tasks out of the address without a history entry and keeps them', async () => {
    window.history.replaceState({ key: 'k' }, '', '/app/list?task=Buy%20milk&view=1&task=Call%20the%20bank');
    const entries = window.history.length;
    renderShell();
    await screen.findByRole('region', { name: 'header' });
    expect(window.location.pathname + window.location.search).toBe('/app/list?view=1');
    expect(window.history.length).toBe(entries);
    expect(window.history.state).toEqual({ key: 'k' });
    expect(store.keepLinkedTasks).toHaveBeenCalledWith(['Buy milk', 'Call the bank']);
    const guest = await offlineDb.workspaces.get('guest');
    expect(guest?.onboarding?.tasks).toEqual(['Buy milk', 'Call the bank']);
    expect(store.startContinuityLoop).toHaveBeenCalledTimes(1);
  });

  it('shows the first screen from the start-up’s own reads, before any live query answers', async () => {
    await ensureLocalRows();
    await store.runAction('guest', { kind: 'setup', timezone: 'UTC', titles: ['Plan the week', 'Call the bank'] });
    const start = startLocalWorkspace([]);
    await start;
    // From here on the live queries never answer: what shows came from the start-up.
    vi.spyOn(store, 'getSession').mockReturnValue(new Promise(() => {}));
    vi.spyOn(store, 'activeWorkspaceRow').mockReturnValue(new Promise(() => {}));
    renderShell(start);
    const workspace = await waitFor(() => region('workspace'));
    expect(workspace.getByText('Plan the week')).toBeInTheDocument();
    expect(workspace.getByText('Call the bank')).toBeInTheDocument();
    expect(region('header').getByRole('button', { name: 'Sync status: Saved on this device' })).toBeInTheDocument();
  });

  it('stays on the placeholder with the failure when the database cannot be prepared, no picture of the list over it', async () => {
    vi.mocked(store.ensureLocalRows).mockRejectedValueOnce(new Error('The database is blocked'));
    // The list kept from the last start, shown until the first screen renders.
    document.body.insertAdjacentHTML('beforeend', '<div id="first-frame"></div>');
    renderShell();
    expect(document.getElementById('first-frame')).not.toBeNull();
    expect(await screen.findByText('The database is blocked')).toHaveAttribute('role', 'status');
    expect(document.getElementById('first-frame')).toBeNull();
    expect(screen.queryByRole('region', { name: 'header' })).toBeNull();
    expect(store.startContinuityLoop).not.toHaveBeenCalled();
  });

  it('only warns when the linked tasks cannot be kept', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const failure = new Error('quota');
    vi.mocked(store.keepLinkedTasks).mockRejectedValueOnce(failure);
    renderShell();
    await screen.findByRole('region', { name: 'header' });
    expect(warn).toHaveBeenCalledWith('Could not keep the linked tasks', failure);
    expect(store.startContinuityLoop).toHaveBeenCalledTimes(1);
  });

  it('stops the continuity loop when it unmounts', async () => {
    const stop = vi.fn();
    loop.stop = stop;
    const { unmount } = renderShell();
    await screen.findByRole('region', { name: 'header' });
    unmount();
    expect(stop).toHaveBeenCalledTimes(1);
    loop.stop = () => {};
  });
});

describe('account and sync status', () => {
  it('shows the guest workspace as kept on this device', async () => {
    renderShell();
    const header = await waitFor(() => region('header'));
    expect(await header.findByRole('button', { name: 'Sync status: Saved on this device' })).toBeInTheDocument();
    expect(header.getByText('On this device')).toBeInTheDocument();
    expect(header.getByText('Sign in to sync across devices.')).toBeInTheDocument();
    expect(header.getByRole('button', { name: 'Sign in' })).toBeInTheDocument();
    expect(header.getByRole('link', { name: 'Settings' })).toHaveAttribute('href', '/settings');
    expect(header.getByText('Page control')).toBeInTheDocument();
    expect(region('more').getByText('On this device')).toBeInTheDocument();
    expect(region('more').getByRole('status')).toHaveTextContent('Saved on this device');
    expect(region('more').queryByRole('button', { name: 'Sign out' })).toBeNull();
    expect(region('onboarding').getByRole('button', { name: 'Sign in' })).toBeInTheDocument();
    expect(region('notices').queryByRole('alert')).toBeNull();
  });

  it('asks an account with an expired session and queued changes to sign in again', async () => {
    await ensureLocalRows();
    await seedAccountRow('u1', accountDocument('u1'));
    await session({ user: { id: 'u1', name: 'Ada' }, needsSignin: true });
    await offlineDb.outbox.put({ ...blockedEntry(), state: 'pending', error: null });
    renderShell();
    const header = await waitFor(() => region('header'));
    expect(await header.findByRole('button', { name: 'Sync status: Sign in to sync' })).toBeInTheDocument();
    expect(header.getByRole('button', { name: 'Ada · Session expired' })).toBeInTheDocument();
    expect(header.getByRole('button', { name: 'Sign in to sync' })).toBeInTheDocument();
    expect(header.queryByText('Sign in to sync across devices.')).toBeNull();
    expect(region('more').getByRole('button', { name: 'Sign out' })).toBeInTheDocument();
  });

  it('shows when the last sync succeeded in the status tooltip', async () => {
    await ensureLocalRows();
    const row = await seedAccountRow('u1', accountDocument('u1'));
    await offlineDb.workspaces.put({ ...row, lastSuccessfulSyncAt: '2026-03-02T10:00:00.000Z' });
    renderShell();
    const button = await waitFor(() => region('header').getByRole('button', { name: 'Sync status: Synced' }));
    act(() => button.focus());
    const tip = await screen.findByRole('tooltip');
    expect(tip).toHaveTextContent('Synced');
    expect(tip).toHaveTextContent(`Last successful sync: ${new Date('2026-03-02T10:00:00.000Z').toLocaleString()}`);
  });
});

describe('account actions', () => {
  async function signedIn() {
    await ensureLocalRows();
    await seedAccountRow('u1', accountDocument('u1'));
    await session({ user: { id: 'u1', name: 'Ada' } });
  }

  it.each([
    ['the account bar', 'header', 'Ada'],
    ['the side bar', 'side bar', 'Ada'],
    ['the first-run header', 'onboarding', 'Ada'],
  ])('signs out from the account menu of %s', async (_, place, label) => {
    await signedIn();
    vi.mocked(store.signOut).mockClear();
    renderShell();
    const trigger = await waitFor(() => region(place).getByRole('button', { name: label }));
    await userEvent.click(trigger);
    await userEvent.click(await screen.findByRole('menuitem', { name: 'Sign out' }));
    await waitFor(() => expect(store.signOut).toHaveBeenCalledTimes(1));
  });

  it('shows why signing out failed, and clears it at the next press', async () => {
    await signedIn();
    vi.mocked(store.signOut).mockRejectedValueOnce(new Error('Connect to sign out.'));
    renderShell();
    await userEvent.click(await waitFor(() => region('more').getByRole('button', { name: 'Sign out' })));
    const more = region('more');
    expect(await region('notices').findByRole('alert')).toHaveTextContent('Connect to sign out.');
    await userEvent.click(more.getByRole('button', { name: 'Sign out' }));
    await waitFor(() => expect(region('notices').queryByRole('alert')).toBeNull());
  });

  it('signs in through the desktop shell and shows the shell’s refusal', async () => {
    const login = vi.fn().mockRejectedValueOnce(new Error('The sign-in was cancelled.')).mockResolvedValueOnce(null);
    (window as { quorvDesktop?: unknown }).quorvDesktop = { login, onLogin: () => () => {}, cancelLogin: vi.fn() };
    vi.mocked(store.checkSession).mockResolvedValueOnce(undefined);
    renderShell();
    const header = await waitFor(() => region('header'));
    await userEvent.click(await header.findByRole('button', { name: 'Sign in' }));
    expect(await region('notices').findByRole('alert')).toHaveTextContent('The sign-in was cancelled.');
    expect((await offlineDb.settings.get('session'))?.loginRequested).toBe(false);
    await userEvent.click(region('side bar').getByRole('button', { name: 'Sign in' }));
    await waitFor(() => expect(store.checkSession).toHaveBeenCalled());
    expect(login).toHaveBeenCalledTimes(2);
    expect(region('notices').queryByRole('alert')).toBeNull();
  });

  it('says when the browser sign-in is waiting and cancels it', async () => {
    type Listener = (state: { status: 'waiting' | 'idle' }) => void;
    const listeners = new Set<Listener>();
    const tell = (state: Parameters<Listener>[0]) => listeners.forEach((listener) => listener(state));
    const cancelLogin = vi.fn();
    (window as { quorvDesktop?: unknown }).quorvDesktop = {
      onLogin: (listener: Listener) => {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
      cancelLogin,
    };
    renderShell();
    // One notice below the account bar, one in the notices slot.
    await waitFor(() => expect(listeners.size).toBe(2));
    const notices = region('notices');
    expect(notices.queryByText('Finish signing in in your browser.')).toBeNull();
    act(() => tell({ status: 'waiting' }));
    await userEvent.click(await notices.findByRole('button', { name: 'Cancel sign-in' }));
    expect(cancelLogin).toHaveBeenCalledTimes(1);
    act(() => tell({ status: 'idle' }));
    expect(notices.queryByText('Finish signing in in your browser.')).toBeNull();
    cleanup();
    expect(listeners.size).toBe(0);
  });
});

describe('notices', () => {
  async function seedAccountWithGuest(guest: Partial<WorkspaceRow>) {
    await ensureLocalRows();
    await seedAccountRow('u1', accountDocument('u1'));
    await session({ user: { id: 'u1', name: 'Ada' } });
    const row = (await offlineDb.workspaces.get('guest'))!;
    await offlineDb.workspaces.put({ ...row, ...guest });
  }

  it('offers to combine a set-up guest workspace until the user keeps it separate', async () => {
    const attempt = { id: 'a1', at: '2026-03-02T10:00:00.000Z', passId: null, outcome: 'done' as const, title: 'A' };
    const local = {
      ...newWorkspaceDocument('UTC'),
      configured: true,
      tasks: [task('t1', 'A', 1, { completed: true, attempts: [attempt] }), task('t2', 'B', 2)],
    };
    await seedAccountWithGuest({ local, base: local });
    renderShell();
    const offer = await (
      await waitFor(() => region('notices'))
    ).findByText(
      'Combine this device’s 2 tasks and 1 completion records with your account? Existing account goals and timezone will stay.',
    );
    expect(offer).toBeInTheDocument();
    await userEvent.click(region('notices').getByRole('button', { name: 'Keep separate' }));
    await waitFor(() => expect(screen.queryAllByText(/Combine this device’s/)).toEqual([]));
    expect((await offlineDb.settings.get('session'))?.declined).toEqual(['u1']);
  });

  it.each([
    { count: 1, text: '1 change from this device could not be combined with your account and was left out.' },
    { count: 3, text: '3 changes from this device could not be combined with your account and were left out.' },
  ])('tells how many guest changes a combine left out ($count) until dismissed', async ({ count, text }) => {
    await ensureLocalRows();
    await session({ combineLeftOut: count });
    renderShell();
    const notices = await waitFor(() => region('notices'));
    expect(await notices.findByText(text)).toHaveAttribute('role', 'status');
    await userEvent.click(notices.getByRole('button', { name: 'Dismiss' }));
    await waitFor(() => expect(screen.queryByText(text)).toBeNull());
    expect((await offlineDb.settings.get('session'))?.combineLeftOut).toBeUndefined();
  });

  it('shows a session failure with its reference and reports a failed retry', async () => {
    await ensureLocalRows();
    await session({ sessionError: { message: 'The service could not be reached.', requestId: 'req-42' } });
    vi.mocked(store.checkSession).mockRejectedValueOnce(new Error('Still offline')).mockRejectedValueOnce('odd');
    renderShell();
    const notices = await waitFor(() => region('notices'));
    expect(
      await notices.findByText('The service could not be reached. Your local tasks are kept on this device.'),
    ).toHaveAttribute('role', 'alert');
    expect(notices.getByText('Request reference: req-42')).toBeInTheDocument();
    await userEvent.click(notices.getByRole('button', { name: 'Retry connection' }));
    expect(await notices.findByText('Still offline')).toHaveAttribute('role', 'alert');
    await userEvent.click(notices.getByRole('button', { name: 'Retry connection' }));
    expect(await notices.findByText('Could not save this change')).toBeInTheDocument();
    expect(notices.queryByText('Still offline')).toBeNull();
  });

  it('points to a pending account deletion', async () => {
    await ensureLocalRows();
    await session({ deletion: { accountId: 'u1', receipt: 'r', status: 'pending' } });
    renderShell();
    const line = await (
      await waitFor(() => region('notices'))
    ).findByText(/Account deletion is awaiting confirmation\./);
    expect(line).toHaveTextContent('Account deletion is awaiting confirmation. Check deletion');
    expect(within(line).getByRole('link', { name: 'Check deletion' })).toHaveAttribute('href', '/delete-account');
  });

  it('says a combine is under way while the active row is a transfer', async () => {
    await ensureLocalRows();
    const row = await seedAccountRow('u1', accountDocument('u1'));
    await offlineDb.workspaces.put({ ...row, transferFrom: 'guest' });
    renderShell();
    const notices = await waitFor(() => region('notices'));
    expect(
      await notices.findByText('Combining local work. The original copy is retained until sync completes.'),
    ).toHaveAttribute('role', 'status');
    // The account bar carries the same notices below its row.
    expect(region('header').getByText(/Combining local work/)).toBeInTheDocument();
  });

  it('lets the user retry a blocked change', async () => {
    await ensureLocalRows();
    await seedAccountRow('u1', accountDocument('u1'));
    await offlineDb.outbox.put(blockedEntry());
    renderShell();
    const notices = await waitFor(() => region('notices'));
    expect(await notices.findByText('Task not found. Your pending changes are saved on this device.')).toHaveAttribute(
      'role',
      'alert',
    );
    expect(region('header').getByRole('button', { name: 'Sync status: Needs attention' })).toBeInTheDocument();
    await userEvent.click(notices.getByRole('button', { name: 'Retry sync' }));
    await waitFor(() => expect(notices.queryByText(/Your pending changes are saved/)).toBeNull());
    expect((await offlineDb.outbox.get('m1'))?.state).not.toBe('blocked');
  });

  it('confirms before discarding a blocked change, and lists the titles of a focus conflict', async () => {
    await ensureLocalRows();
    await seedAccountRow('u1', accountDocument('u1'));
    const action = {
      kind: 'capture',
      mutationId: 'm1',
      revision: 7,
      occurredAt: '2026-03-02T10:00:00.000Z',
      tasks: [{ id: 'n1', title: 'Call the bank' }],
    };
    await offlineDb.outbox.put(
      blockedEntry({ action: action as never, errorCode: 'FOCUS_CONFLICT', error: 'The pass moved on.' }),
    );
    renderShell();
    const notices = await waitFor(() => region('notices'));
    expect(await notices.findByRole('listitem')).toHaveTextContent('Call the bank');
    const question = 'Discard the pending capture change? Later changes will be rechecked.';
    await userEvent.click(notices.getByRole('button', { name: 'Discard blocked change…' }));
    await userEvent.click(notices.getByRole('button', { name: 'Cancel' }));
    expect(notices.queryByText(question)).toBeNull();
    expect(await offlineDb.outbox.get('m1')).toBeDefined();
    await userEvent.click(notices.getByRole('button', { name: 'Discard blocked change…' }));
    expect(notices.getByText(question)).toBeInTheDocument();
    await userEvent.click(notices.getByRole('button', { name: 'Discard change' }));
    await waitFor(() => expect(notices.queryByText(/The pass moved on/)).toBeNull());
    expect(await offlineDb.outbox.get('m1')).toBeUndefined();
  });
});

describe('FocusUpdatedNotice', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    vi.setSystemTime(new Date('2026-03-02T10:00:00.000Z'));
  });
  afterEach(() => vi.useRealTimers());

  it('shows a recovery stamped 3 seconds ago for 5 more seconds', () => {
    render(<FocusUpdatedNotice at="2026-03-02T09:59:57.000Z" />);
    expect(screen.getByRole('status')).toHaveTextContent('Focus updated from another device.');
    act(() => vi.advanceTimersByTime(4999));
    expect(screen.queryByRole('status')).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByRole('status')).toBeNull();
  });

  it.each([
    ['an old recovery', '2026-03-02T09:59:50.000Z'],
    ['no recovery', undefined],
  ])('shows nothing for %s', (_, at) => {
    render(<FocusUpdatedNotice at={at} />);
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('shows again when a newer recovery arrives', () => {
    const { rerender } = render(<FocusUpdatedNotice at="2026-03-02T09:59:50.000Z" />);
    expect(screen.queryByRole('status')).toBeNull();
    rerender(<FocusUpdatedNotice at="2026-03-02T10:00:00.000Z" />);
    expect(screen.getByRole('status')).toBeInTheDocument();
  });
});
