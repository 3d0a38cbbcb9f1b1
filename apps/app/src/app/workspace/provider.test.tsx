// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import { createMemoryHistory, RouterProvider } from '@tanstack/react-router';
import * as store from '@/store';
import { offlineDb, ensureLocalRows, runAction } from '@/store';
import { resetDatabase } from '@/store/testing/fixtures';
import { mainPages } from '@/mainPages';
import { createMainRouter } from '../router';
import { WorkspaceProvider } from './WorkspaceProvider';
import { useWorkspace, useWorkspaceBusy, useWorkspaceError, type WorkspaceContextValue } from './context';
import { CONTINUITY_REFRESHED_EVENT } from './continuity';

let ctx: WorkspaceContextValue;
let error: string | null;
function Probe() {
  ctx = useWorkspace();
  const busy = useWorkspaceBusy();
  error = useWorkspaceError();
  return <p data-testid="busy">{String(busy)}</p>;
}

// A consumer that reads only the context, as most pages do.
let plainRenders = 0;
function Plain() {
  useWorkspace();
  plainRenders += 1;
  return null;
}

async function renderProvider() {
  render(
    <WorkspaceProvider>
      <Probe />
      <Plain />
    </WorkspaceProvider>,
  );
  await screen.findByTestId('busy');
}

beforeEach(async () => {
  await resetDatabase();
  await ensureLocalRows();
  await runAction('guest', { kind: 'setup', timezone: 'UTC', titles: ['A', 'B'] });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  document.body.innerHTML = '';
});

describe('WorkspaceProvider run', () => {
  it('counts busy for ordinary kinds only and keeps one error', async () => {
    await renderProvider();
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    const real = store.runAction;
    const spy = vi.spyOn(store, 'runAction').mockImplementation(async (id, action, guard) => {
      if (action.kind === 'rename') await held;
      return real(id, action, guard);
    });
    const taskId = ctx.workspace.tasks[0]!.id;
    let renaming!: Promise<unknown>;
    act(() => {
      renaming = ctx.run({ kind: 'rename', taskId, titles: ['A2'] });
    });
    await waitFor(() => expect(screen.getByTestId('busy')).toHaveTextContent('true'));
    await act(async () => {
      await ctx.run({ kind: 'note', taskId, note: 'quiet' });
    });
    expect(screen.getByTestId('busy')).toHaveTextContent('true');
    await act(async () => {
      release();
      await renaming;
    });
    expect(screen.getByTestId('busy')).toHaveTextContent('false');
    expect(spy).toHaveBeenCalledTimes(2);

    spy.mockRejectedValueOnce('not an error object');
    await act(async () => {
      expect(await ctx.run({ kind: 'note', taskId, note: 'x' })).toBeUndefined();
    });
    expect(error).toBe('Could not save on this device');
    await act(async () => {
      expect(await ctx.run({ kind: 'rename', taskId, titles: ['  '] })).toBeUndefined();
    });
    expect(error).toBe('Enter a title between 1 and 500 characters');
    await act(async () => {
      await ctx.run({ kind: 'pause', taskId });
    });
    expect(error).toMatch(/./);
    act(() => ctx.clearError());
    expect(error).toBeNull();
  });

  it('changes the context once per action: busy up and down re-render only what shows busy', async () => {
    await renderProvider();
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    const real = store.runAction;
    vi.spyOn(store, 'runAction').mockImplementation(async (id, action, guard) => {
      await held;
      return real(id, action, guard);
    });
    const before = ctx.workspace;
    const rendersBefore = plainRenders;
    let renaming!: Promise<unknown>;
    act(() => {
      renaming = ctx.run({ kind: 'rename', taskId: before.tasks[0]!.id, titles: ['A2'] });
    });
    await waitFor(() => expect(screen.getByTestId('busy')).toHaveTextContent('true'));
    expect(plainRenders).toBe(rendersBefore);
    await act(async () => {
      release();
      await renaming;
    });
    await waitFor(() => expect(ctx.workspace).not.toBe(before));
    expect(screen.getByTestId('busy')).toHaveTextContent('false');
    expect(ctx.workspace.tasks[0]!.title).toBe('A2');
    expect(plainRenders).toBe(rendersBefore + 1);
  });

  it("shows an action's document as it is stored, without waiting for the row to be read back", async () => {
    await renderProvider();
    const before = ctx.workspace;
    const real = store.readActiveShown;
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    const reads = vi.spyOn(store, 'readActiveShown').mockImplementation(async () => {
      const read = await real();
      await held;
      return read;
    });
    await act(async () => {
      await ctx.run({ kind: 'rename', taskId: before.tasks[0]!.id, titles: ['A2'] });
    });
    expect(ctx.workspace.tasks.map((t) => t.title)).toEqual(['A2', 'B']);
    // The unchanged task keeps its identity, so what shows it does not render again.
    expect(ctx.workspace.tasks[1]).toBe(before.tasks[1]);

    // The read back finds the same document: nothing changes again.
    const shown = ctx.workspace;
    const rendersBefore = plainRenders;
    await act(async () => release());
    await waitFor(() => expect(reads).toHaveBeenCalled());
    await act(async () => new Promise((resolve) => setTimeout(resolve, 50)));
    expect(ctx.workspace).toBe(shown);
    expect(plainRenders).toBe(rendersBefore);
  });

  it('stamps steps of a shared pass with its version unless the caller gave one', async () => {
    const row = (await offlineDb.workspaces.get('guest'))!;
    const pass = {
      id: 'p1',
      version: 7,
      phase: 'focus' as const,
      kind: 'pass' as const,
      candidates: [row.local.tasks[0]!.id],
      cursor: 1,
      dots: [row.local.tasks[0]!.id],
      activeIndex: 0,
      startedAt: '2026-01-01T00:00:00.000Z',
      elapsedSeconds: 0,
      focusStartedAt: null,
      crossedTaskId: null,
      startKind: 'list' as const,
      policy: row.local.focusSettings!,
    };
    await offlineDb.workspaces.update('guest', { local: { ...row.local, pass } });
    await renderProvider();
    const spy = vi.spyOn(store, 'runAction').mockResolvedValue(row.local);
    const taskId = row.local.tasks[0]!.id;
    await act(async () => {
      await ctx.run({ kind: 'cross', taskId });
      await ctx.run({ kind: 'cross', taskId, expectedPassVersion: 3 });
      await ctx.run({ kind: 'pause', taskId });
    });
    expect(spy.mock.calls.map((call) => call[1])).toEqual([
      { kind: 'cross', taskId, passId: 'p1', expectedPassVersion: 7 },
      { kind: 'cross', taskId, passId: 'p1', expectedPassVersion: 3 },
      { kind: 'pause', taskId },
    ]);
  });

  it('pick starts a pass and walks to the task, then ends the starting point', async () => {
    await renderProvider();
    const b = ctx.workspace.tasks[1]!.id;
    let doc: Awaited<ReturnType<typeof ctx.pick>>;
    await act(async () => {
      doc = await ctx.pick(b);
    });
    expect(doc!.pass?.dots).toContain(b);
    expect((await offlineDb.workspaces.get('guest'))?.startingPointPassId).toBeUndefined();
  });

  it('shows the storage failure in place of the screens', async () => {
    vi.spyOn(store, 'readActiveShown').mockRejectedValue(new Error('disk on fire'));
    render(
      <WorkspaceProvider>
        <Probe />
      </WorkspaceProvider>,
    );
    expect(await screen.findByRole('alert')).toHaveTextContent('Could not open local storage: disk on fire');
  });
});

describe('continuity routing', () => {
  async function focusPass() {
    const local = await runAction('guest', { kind: 'start' });
    const pass = local.pass!;
    if (pass.phase === 'choosing') {
      await runAction('guest', { kind: 'dot', taskId: pass.candidates[pass.cursor]! });
    }
    expect((await offlineDb.workspaces.get('guest'))!.local.pass?.phase).toBe('focus');
  }

  // The route's page has rendered (whatever the page itself shows).
  async function pageShown(router: ReturnType<typeof createMainRouter>) {
    await waitFor(() => {
      expect(router.state.status).toBe('idle');
      expect(document.getElementById('main-content')?.childElementCount ?? 0).toBeGreaterThan(0);
    });
  }

  function renderAt(path: string) {
    const history = createMemoryHistory({ initialEntries: [path] });
    const router = createMainRouter(mainPages, history);
    render(<RouterProvider router={router} />);
    return router;
  }

  it('jumps to the focus screen once for a live pass, replacing the entry', async () => {
    await focusPass();
    const router = renderAt('/app/list');
    await waitFor(() => expect(router.state.location.pathname).toBe('/focus'));
    expect(router.history.length).toBe(1);
    await act(async () => {
      await router.navigate({ to: '/list' });
    });
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(router.state.location.pathname).toBe('/list');
  });

  it('reads nothing on a refreshed check once the jump is spent', async () => {
    await focusPass();
    const router = renderAt('/app/list');
    await waitFor(() => expect(router.state.location.pathname).toBe('/focus'));
    await pageShown(router);
    const reads = vi.spyOn(store, 'activeWorkspaceRow');
    await act(async () => {
      for (let i = 0; i < 3; i++) window.dispatchEvent(new Event(CONTINUITY_REFRESHED_EVENT));
      await new Promise((resolve) => setTimeout(resolve, 50));
    });
    expect(reads).not.toHaveBeenCalled();
    expect(router.state.location.pathname).toBe('/focus');
  });

  it('stays put while a dialog is open, and a refreshed check after that does not jump', async () => {
    await focusPass();
    const dialog = document.createElement('div');
    dialog.setAttribute('role', 'dialog');
    document.body.append(dialog);
    const router = renderAt('/app/list');
    await pageShown(router);
    // Let the first render's effects run (the jump check among them) before the dialog goes.
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 20));
    });
    expect(router.state.location.pathname).toBe('/list');
    dialog.remove();
    await act(async () => {
      window.dispatchEvent(new Event(CONTINUITY_REFRESHED_EVENT));
      await new Promise((resolve) => setTimeout(resolve, 50));
    });
    expect(router.state.location.pathname).toBe('/list');
  });

  it('stays put while an input has focus', async () => {
    await focusPass();
    const input = document.createElement('input');
    document.body.append(input);
    input.focus();
    const router = renderAt('/app/list');
    await pageShown(router);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(router.state.location.pathname).toBe('/list');
  });

  it('jumps on returning to the window from results, not from settings', async () => {
    await focusPass();
    for (const [path, expected] of [
      ['/app/results', '/focus'],
      ['/app/settings', '/settings'],
    ] as const) {
      const router = renderAt(path);
      await waitFor(() => expect(router.state.status).toBe('idle'));
      await new Promise((resolve) => setTimeout(resolve, 50));
      expect(router.state.location.pathname).toBe(path.replace('/app', ''));
      await act(async () => {
        window.dispatchEvent(new Event('focus'));
        await new Promise((resolve) => setTimeout(resolve, 50));
      });
      expect(router.state.location.pathname).toBe(expected);
      cleanup();
    }
  });
});
