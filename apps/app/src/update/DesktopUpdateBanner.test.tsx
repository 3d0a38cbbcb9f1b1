// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { UpdateState } from '@/desktop-contracts';
import * as store from '@/store';
import { DesktopUpdateBanner, DesktopUpdateHost, DesktopUpdatePlace, PREPARE_TIMEOUT_MS } from './DesktopUpdateBanner';
import { deferred, fakeUpdateBridge, installBridge } from './testing';

vi.mock('@/store', async (importOriginal) => {
  const actual = await importOriginal<typeof import('@/store')>();
  return { ...actual, flushPendingWrites: vi.fn(async () => {}) };
});

let fake: ReturnType<typeof fakeUpdateBridge>;
let uninstall: () => void;

beforeEach(() => {
  fake = fakeUpdateBridge();
  uninstall = installBridge(fake.bridge);
  vi.mocked(store.flushPendingWrites).mockReset().mockResolvedValue(undefined);
});

afterEach(() => {
  cleanup();
  uninstall();
  vi.useRealTimers();
  document.body.inert = false;
});

const banner = () => screen.queryByRole('complementary', { name: 'Desktop app update' });

async function mountWith(state: UpdateState) {
  render(<DesktopUpdateBanner />);
  await act(async () => {});
  act(() => fake.emitUpdate(state));
}

describe('what the banner shows for each state', () => {
  const cases: {
    state: UpdateState;
    shown: string[];
    progress?: number;
    action?: string;
  }[] = [
    { state: { status: 'idle' }, shown: [] },
    { state: { status: 'idle', message: 'Restart Quorvanel to apply your update channel.' }, shown: [] },
    { state: { status: 'checking' }, shown: ['Checking for updates…'] },
    { state: { status: 'downloading' }, shown: ['Downloading update', 'You can keep working.'] },
    { state: { status: 'downloading', percent: 0 }, shown: ['0% · You can keep working.'], progress: 0 },
    { state: { status: 'downloading', percent: 99.6 }, shown: ['100% · You can keep working.'], progress: 100 },
    { state: { status: 'downloading', percent: 140 }, shown: ['100% · You can keep working.'], progress: 100 },
    {
      state: { status: 'ready', version: '1.5.0' },
      shown: ['A fresh version is ready', 'Version 1.5.0 is ready. Restart when you’re ready.'],
      action: 'Restart to update',
    },
    { state: { status: 'ready' }, shown: ['Restart when you’re ready.'], action: 'Restart to update' },
    {
      state: { status: 'ready', version: '1.5.0', message: 'Could not finish saving. Please try again.' },
      shown: ['Could not finish saving. Please try again.'],
      action: 'Restart to update',
    },
    {
      state: { status: 'error', message: 'Update unavailable. Your work is saved; try again later.' },
      shown: ['Couldn’t update Quorvanel', 'Update unavailable. Your work is saved; try again later.'],
      action: 'Retry',
    },
    { state: { status: 'error' }, shown: ['Please try again.'], action: 'Retry' },
  ];
  it.each(cases)('$state', async ({ state, shown, progress, action }) => {
    await mountWith(state);
    if (shown.length === 0) {
      expect(banner()).toBeNull();
      return;
    }
    const status = screen.getByRole('status');
    for (const text of shown) expect(status).toHaveTextContent(text);
    const bar = screen.queryByRole('progressbar', { name: 'Update download progress' });
    if (progress === undefined) {
      expect(bar).toBeNull();
    } else {
      expect(bar).toHaveAttribute('aria-valuenow', String(progress));
    }
    const buttons = screen.queryAllByRole('button').map((b) => b.textContent || b.getAttribute('aria-label'));
    expect(buttons).toEqual(['Dismiss desktop update notification', ...(action ? [action] : [])]);
  });
});

describe('the state it follows', () => {
  it('starts from the shell’s current state, unless an event came first', async () => {
    fake.bridge.getUpdateState.mockResolvedValueOnce({ status: 'ready', version: '2.0.0' });
    render(<DesktopUpdateBanner />);
    expect(await screen.findByText('Version 2.0.0 is ready. Restart when you’re ready.')).toBeInTheDocument();
    cleanup();

    const late = deferred<UpdateState>();
    fake.bridge.getUpdateState.mockReturnValueOnce(late.promise);
    render(<DesktopUpdateBanner />);
    act(() => fake.emitUpdate({ status: 'checking' }));
    await act(async () => late.resolve({ status: 'error', message: 'stale' }));
    expect(screen.getByRole('status')).toHaveTextContent('Checking for updates…');
  });

  it('renders nothing and subscribes to nothing without the desktop bridge', async () => {
    uninstall();
    render(<DesktopUpdateBanner />);
    await act(async () => {});
    expect(banner()).toBeNull();
    expect(fake.listeners()).toBe(0);
  });

  it('a dismissed download stays hidden while only its percent changes, and "ready" shows again', async () => {
    await mountWith({ status: 'downloading', percent: 40 });
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss desktop update notification' }));
    expect(banner()).toBeNull();
    for (const percent of [41, 75, 100]) {
      act(() => fake.emitUpdate({ status: 'downloading', percent }));
      expect(banner()).toBeNull();
    }
    act(() => fake.emitUpdate({ status: 'ready', version: '1.5.0' }));
    expect(banner()).not.toBeNull();
  });

  it('"Retry" after a dismissed error shows the banner again as soon as the check starts', async () => {
    const check = deferred<null>();
    fake.bridge.checkForUpdates.mockReturnValueOnce(check.promise);
    await mountWith({ status: 'error', message: 'Could not check for updates. Try again later.' });
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect(fake.bridge.checkForUpdates).toHaveBeenCalledTimes(1);
    // The same error again is still the dismissed one...
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss desktop update notification' }));
    act(() => fake.emitUpdate({ status: 'error', message: 'Could not check for updates. Try again later.' }));
    expect(banner()).toBeNull();
    // ...until the next check begins.
    act(() => fake.emitUpdate({ status: 'checking' }));
    expect(screen.getByRole('status')).toHaveTextContent('Checking for updates…');
    await act(async () => check.resolve(null));
  });

  it.each([
    { failure: new Error('Untrusted IPC sender'), shown: 'Untrusted IPC sender' },
    { failure: 'not an error', shown: 'Please try again.' },
  ])('a rejected command shows "$shown" in the error view', async ({ failure, shown }) => {
    fake.bridge.installUpdate.mockRejectedValueOnce(failure);
    await mountWith({ status: 'ready', version: '1.5.0' });
    fireEvent.click(screen.getByRole('button', { name: 'Restart to update' }));
    await waitFor(() => expect(screen.getByRole('status')).toHaveTextContent('Couldn’t update Quorvanel'));
    expect(screen.getByRole('status')).toHaveTextContent(shown);
    expect(screen.getByRole('button', { name: 'Retry' })).toBeEnabled();
  });
});

describe('its place in the layout', () => {
  /** A layout that the provider rebuilds with a new key, as it does when the workspace changes. */
  const Layout = () => (
    <div data-testid="column">
      <DesktopUpdatePlace />
      <button type="button">Start working</button>
    </div>
  );

  it('is drawn in the layout’s room above the page, and keeps its state while the layout is rebuilt', async () => {
    const view = render(
      <DesktopUpdateHost>
        <Layout key="guest" />
      </DesktopUpdateHost>,
    );
    await act(async () => {});
    act(() => fake.emitUpdate({ status: 'downloading', percent: 10 }));
    const column = () => screen.getByTestId('column');
    expect(column().firstElementChild!.firstElementChild).toBe(banner());
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss desktop update notification' }));
    expect(column().firstElementChild).toBeEmptyDOMElement();

    view.rerender(
      <DesktopUpdateHost>
        <Layout key="account:u1" />
      </DesktopUpdateHost>,
    );
    act(() => fake.emitUpdate({ status: 'downloading', percent: 60 }));
    expect(banner()).toBeNull();
    act(() => fake.emitUpdate({ status: 'ready', version: '1.5.0' }));
    expect(column().firstElementChild!.firstElementChild).toBe(banner());
    expect(fake.listeners()).toBe(2);
  });

  it('shows nothing while the layout offers no room, and subscribes once all the same', async () => {
    render(<DesktopUpdateHost>{null}</DesktopUpdateHost>);
    await act(async () => {});
    act(() => fake.emitUpdate({ status: 'ready', version: '1.5.0' }));
    expect(banner()).toBeNull();
    expect(fake.listeners()).toBe(2);
  });
});

describe('installing', () => {
  it('"Later" in the shell’s dialog gives back "Restart to update" with its buttons enabled', async () => {
    const answer = deferred<null>();
    fake.bridge.installUpdate.mockReturnValueOnce(answer.promise);
    await mountWith({ status: 'ready', version: '1.5.0' });
    fireEvent.click(screen.getByRole('button', { name: 'Restart to update' }));
    expect(screen.getByRole('button', { name: 'Restarting…' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Dismiss desktop update notification' })).toBeDisabled();
    await act(async () => answer.resolve(null));
    expect(screen.getByRole('button', { name: 'Restart to update' })).toBeEnabled();
    expect(screen.getByRole('button', { name: 'Dismiss desktop update notification' })).toBeEnabled();
    expect(document.body.inert).toBe(false);
  });

  it('a prepare request freezes the page, finishes its writes, then tells the shell', async () => {
    const flushed = deferred<void>();
    vi.mocked(store.flushPendingWrites).mockReturnValueOnce(flushed.promise);
    const answer = deferred<null>();
    fake.bridge.installUpdate.mockReturnValueOnce(answer.promise);
    await mountWith({ status: 'ready', version: '1.5.0' });
    fireEvent.click(screen.getByRole('button', { name: 'Restart to update' }));
    act(() => fake.emitPrepare());
    await act(async () => answer.resolve(null));
    expect(document.body.inert).toBe(true);
    // Not before the writes are in.
    expect(fake.bridge.readyForUpdate).not.toHaveBeenCalled();
    await act(async () => flushed.resolve());
    expect(fake.bridge.readyForUpdate).toHaveBeenCalledTimes(1);
    // The answer came after the prepare request: still installing.
    expect(screen.getByRole('button', { name: 'Restarting…' })).toBeDisabled();
    expect(document.body.inert).toBe(true);
  });

  it('gives the page back when the shell never restarts (16 s) or the flush fails', async () => {
    vi.useFakeTimers();
    await mountWith({ status: 'ready', version: '1.5.0' });
    fireEvent.click(screen.getByRole('button', { name: 'Restart to update' }));
    act(() => fake.emitPrepare());
    await act(async () => {});
    expect(fake.bridge.readyForUpdate).toHaveBeenCalledTimes(1);
    act(() => vi.advanceTimersByTime(PREPARE_TIMEOUT_MS - 1));
    expect(document.body.inert).toBe(true);
    act(() => vi.advanceTimersByTime(1));
    expect(document.body.inert).toBe(false);
    expect(screen.getByRole('button', { name: 'Restart to update' })).toBeEnabled();

    vi.mocked(store.flushPendingWrites).mockRejectedValueOnce(new Error('disk full'));
    fireEvent.click(screen.getByRole('button', { name: 'Restart to update' }));
    act(() => fake.emitPrepare());
    await act(async () => {});
    expect(fake.bridge.readyForUpdate).toHaveBeenCalledTimes(1);
    expect(document.body.inert).toBe(false);
    expect(screen.getByRole('button', { name: 'Restart to update' })).toBeEnabled();
  });

  it('a failed install (a state other than "ready") ends installing and unfreezes the page; so does unmounting', async () => {
    const answer = deferred<null>();
    fake.bridge.installUpdate.mockReturnValueOnce(answer.promise);
    await mountWith({ status: 'ready', version: '1.5.0' });
    fireEvent.click(screen.getByRole('button', { name: 'Restart to update' }));
    act(() => fake.emitPrepare());
    await act(async () => {});
    expect(document.body.inert).toBe(true);
    act(() =>
      fake.emitUpdate({ status: 'error', message: 'Update unavailable. Your work is saved; try again later.' }),
    );
    expect(screen.getByRole('button', { name: 'Dismiss desktop update notification' })).toBeEnabled();
    // A failed install means no restart is coming: the page takes input again at once.
    expect(document.body.inert).toBe(false);
    act(() => fake.emitPrepare());
    expect(document.body.inert).toBe(true);
    cleanup();
    expect(document.body.inert).toBe(false);
    expect(fake.listeners()).toBe(0);
  });
});
