// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, waitFor } from '@testing-library/react';
import { createMemoryHistory, RouterProvider } from '@tanstack/react-router';
import type { FocusActionRequest, FocusSnapshot, QuorvDesktop, ResultMessage } from '@/desktop-contracts';
import type { WorkspaceDocument } from '@/domain';
import * as store from '@/store';
import { activeWorkspaceRow, ensureLocalRows, runAction } from '@/store';
import { resetDatabase } from '@/store/testing/fixtures';
import { mainPages } from '@/mainPages';
import { createMainRouter } from '../router';
import { applyFocusAction, storeFocusActionEnv } from './focusActions';
import { registerFocusDraft } from '../capture/focusDraft';

/** The main window's bridge as the shell would give it, recording what the page sends. */
function fakeBridge() {
  const sent: (FocusSnapshot | null)[] = [];
  const results: ResultMessage[] = [];
  const listeners = { action: [] as ((r: FocusActionRequest) => void)[], open: [] as (() => void)[] };
  const bridge = {
    publishFocus: (value: FocusSnapshot | null) => sent.push(value),
    focusResult: (value: ResultMessage) => results.push(value),
    onFocusAction: (listener: (r: FocusActionRequest) => void) => {
      listeners.action.push(listener);
      return () => listeners.action.splice(listeners.action.indexOf(listener), 1);
    },
    onOpenFocus: (listener: () => void) => {
      listeners.open.push(listener);
      return () => listeners.open.splice(listeners.open.indexOf(listener), 1);
    },
  };
  // Everything else the layout may touch answers nothing.
  const full = new Proxy(bridge, {
    get: (target, key) =>
      key in target
        ? target[key as keyof typeof target]
        : typeof key === 'string' && key.startsWith('on')
          ? () => () => undefined
          : () => new Promise(() => undefined),
  }) as unknown as QuorvDesktop;
  const last = () => sent[sent.length - 1];
  const send = (request: FocusActionRequest) => act(() => listeners.action.forEach((l) => l(request)));
  const open = () => act(() => listeners.open.forEach((l) => l()));
  return { bridge: full, sent, results, last, send, open, listeners };
}

let desk: ReturnType<typeof fakeBridge>;

async function setUp(titles: string[], start = true): Promise<WorkspaceDocument> {
  let doc = await runAction('guest', { kind: 'setup', timezone: 'UTC', titles });
  if (start) doc = await runAction('guest', { kind: 'start' });
  return doc;
}

function renderMain(path = '/app/list') {
  (window as { quorvDesktop?: QuorvDesktop }).quorvDesktop = desk.bridge;
  const router = createMainRouter(mainPages, createMemoryHistory({ initialEntries: [path] }));
  const view = render(<RouterProvider router={router} />);
  return { router, view };
}

const focused = async () => {
  await waitFor(() => expect(desk.last()?.phase).toBe('focus'));
  return desk.last()!;
};

/** Waits until nothing new has been sent for a while and answers how much was sent. */
async function quiet(): Promise<number> {
  for (;;) {
    const before = desk.sent.length;
    await act(() => new Promise((resolve) => setTimeout(resolve, 100)));
    if (desk.sent.length === before) return before;
  }
}

const request = (snap: FocusSnapshot, extra: Partial<FocusActionRequest> = {}): FocusActionRequest => ({
  id: 'r1',
  workspaceId: snap.workspaceId,
  passId: snap.passId!,
  taskId: snap.taskId!,
  kind: 'cross',
  ...extra,
});

beforeEach(async () => {
  await resetDatabase();
  await ensureLocalRows();
  desk = fakeBridge();
  Element.prototype.scrollIntoView = vi.fn();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  registerFocusDraft(null, null, false);
  document.body.inert = false;
  delete (window as { quorvDesktop?: unknown }).quorvDesktop;
});

describe('the focus publisher', () => {
  it('sends null before setup, then each real change once, and null when it goes', async () => {
    const { view } = renderMain();
    await waitFor(() => expect(desk.sent).toEqual([null]));
    await act(() => setUp(['Solo']));
    const snap = await focused();
    expect(snap).toMatchObject({
      workspaceId: 'guest',
      phase: 'focus',
      title: 'Solo',
      remaining: 1,
      queue: true,
      nextTitle: null,
      stack: [{ id: snap.taskId, title: 'Solo', completed: false, listNumber: 1, marks: 0 }],
      totals: null,
      busy: false,
      hasDraft: false,
    });
    // No two neighbours alike: re-renders of the layout do not resend. (Neighbours rather than a
    // count, as a slow machine may still deliver an unrelated late change of the setup.)
    const noRepeats = () => {
      for (let i = 1; i < desk.sent.length; i++) expect(desk.sent[i]).not.toEqual(desk.sent[i - 1]);
    };
    noRepeats();

    const count = await quiet();
    act(() => registerFocusDraft(snap.passId, snap.taskId, true));
    await waitFor(() => expect(desk.last()?.hasDraft).toBe(true));
    expect(desk.sent.length).toBeGreaterThan(count);
    // The same record again re-renders the publisher with an equal snapshot: nothing is sent.
    act(() => registerFocusDraft(snap.passId, snap.taskId, true));
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
    noRepeats();

    view.unmount();
    expect(desk.last()).toBeNull();
  });

  it('applies a panel action through the store and answers it exactly once', async () => {
    await setUp(['Solo']);
    renderMain();
    const snap = await focused();
    await desk.send(request(snap));
    await waitFor(() => expect(desk.results).toEqual([{ id: 'r1' }]));
    await waitFor(() => expect(desk.last()?.phase).toBe('crossed'));
    expect(desk.sent.some((s) => s?.busy)).toBe(true);
    expect(desk.last()).toMatchObject({ busy: false, taskId: snap.taskId, stack: [{ completed: true }] });

    // More to do from the panel keeps the title and puts the task back in focus.
    await desk.send(request(desk.last()!, { id: 'r2', kind: 'advance', continueLater: true }));
    await waitFor(() => expect(desk.results).toHaveLength(2));
    expect(desk.results[1]).toEqual({ id: 'r2' });
    const row = await activeWorkspaceRow();
    expect(row?.local.tasks.filter((t) => !t.completed).map((t) => t.title)).toEqual(['Solo']);
  });

  it('refuses a second action while the first is saving, at once', async () => {
    await setUp(['Solo']);
    renderMain();
    const snap = await focused();
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    const real = store.runAction;
    vi.spyOn(store, 'runAction').mockImplementation(async (...args) => {
      await held;
      return real(...args);
    });
    await desk.send(request(snap, { id: 'first', kind: 'pause' }));
    await desk.send(request(snap, { id: 'second', kind: 'pause' }));
    expect(desk.results).toEqual([{ id: 'second', error: 'Please wait for saving to finish.' }]);
    await waitFor(() => expect(desk.last()?.busy).toBe(true));
    await act(async () => release());
    await waitFor(() =>
      expect(desk.results).toEqual([{ id: 'second', error: 'Please wait for saving to finish.' }, { id: 'first' }]),
    );
    await waitFor(() => expect(desk.last()).toMatchObject({ busy: false, focusStartedAt: null }));
  });

  it.each([
    ['a pass in focus', true, '/focus'],
    ['no pass', false, '/list'],
  ])('opens the focus screen on request with %s', async (_name, start, where) => {
    await setUp(['One', 'Two'], false);
    if (start) {
      await runAction('guest', { kind: 'start' });
      const doc = await runAction('guest', {
        kind: 'skip',
        taskId: (await activeWorkspaceRow())!.local.pass!.candidates[1]!,
      });
      expect(doc.pass?.phase).toBe('focus');
    }
    const { router } = renderMain('/app/settings');
    await waitFor(() => expect(desk.listeners.open).toHaveLength(1));
    await desk.open();
    await waitFor(() => expect(router.state.location.pathname).toBe(where));
  });
});

describe('applying a relayed focus action', () => {
  const env = storeFocusActionEnv(() => false);
  const answer = (value: Record<string, unknown>, over = env) => applyFocusAction({ id: 'r', ...value }, over);

  async function inFocus() {
    const doc = await setUp(['Solo']);
    const pass = doc.pass!;
    return { workspaceId: 'guest', passId: pass.id, taskId: pass.dots[pass.activeIndex]! };
  }

  type Ids = Awaited<ReturnType<typeof inFocus>>;
  it.each<[string, (ids: Ids) => Record<string, unknown>, string, ((ids: Ids) => void)?]>([
    ['an unknown kind', (ids) => ({ ...ids, kind: 'next' }), 'Invalid focus action'],
    [
      'an identifier past 200 bytes',
      (ids) => ({ ...ids, taskId: 'é'.repeat(101), kind: 'cross' }),
      'Invalid focus action',
    ],
    [
      'an inert page',
      (ids) => ({ ...ids, kind: 'cross' }),
      'Please wait for saving to finish.',
      () => (document.body.inert = true),
    ],
    [
      'an answer with follow-ups open',
      (ids) => ({ ...ids, kind: 'advance', continueLater: false }),
      'Finish your follow-ups in Quorvanel first.',
      (ids) => registerFocusDraft(ids.passId, ids.taskId, true),
    ],
    [
      'another workspace',
      (ids) => ({ ...ids, workspaceId: 'account:someone', kind: 'cross' }),
      'Workspace changed. Review the focused task.',
    ],
    [
      'More to do for a task that is gone',
      (ids) => ({ ...ids, taskId: 'gone', kind: 'advance', continueLater: true }),
      'The task changed. Open Quorvanel to review it.',
    ],
    [
      'another pass',
      (ids) => ({ ...ids, passId: 'old-pass', kind: 'cross' }),
      'The focused task changed. Review it and try again.',
    ],
    [
      'an answer before crossing',
      (ids) => ({ ...ids, kind: 'advance' }),
      'The focused task changed. Review it and try again.',
    ],
  ])('refuses %s', async (_name, make, text, arrange) => {
    const ids = await inFocus();
    arrange?.(ids);
    expect(await answer(make(ids))).toEqual({ id: 'r', error: text });
    const row = await activeWorkspaceRow();
    expect(row?.local.pass?.phase).toBe('focus');
  });

  it('refuses while the window is saving', async () => {
    const ids = await inFocus();
    expect(
      await answer(
        { ...ids, kind: 'cross' },
        storeFocusActionEnv(() => true),
      ),
    ).toEqual({
      id: 'r',
      error: 'Please wait for saving to finish.',
    });
  });

  it('lets an answer through when the follow-ups belong to another task', async () => {
    const ids = await inFocus();
    expect(await answer({ ...ids, kind: 'cross' })).toEqual({ id: 'r' });
    registerFocusDraft(ids.passId, 'some-other-task', true);
    expect(await answer({ ...ids, kind: 'advance', continueLater: false })).toEqual({ id: 'r' });
  });

  it('answers a store failure with its text and anything else with the fallback', async () => {
    const ids = await inFocus();
    const failing = (thrown: unknown) => ({ ...env, run: () => Promise.reject(thrown) });
    expect(await answer({ ...ids, kind: 'pause' }, failing(new Error('Disk full')))).toEqual({
      id: 'r',
      error: 'Disk full',
    });
    expect(await answer({ ...ids, kind: 'pause' }, failing('nope'))).toEqual({
      id: 'r',
      error: 'Could not save this task.',
    });
  });
});
