// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, waitFor } from '@testing-library/react';
import type { WorkspaceDocument } from '@/domain';
import { renderListRoute, workspaceOfTitles } from './list.testkit';
import { useListPageState } from './useListPageState';

type Page = ReturnType<typeof useListPageState>;

const now = new Date('2026-03-04T12:00:00.000Z');
const doc = workspaceOfTitles(['Call mum', 'Pay rent', 'Fix bike', 'Buy milk']);

/** What the composer hands back after a capture that added these tasks. */
function captured(doc: WorkspaceDocument, taskIds: string[]): WorkspaceDocument {
  return { ...doc, captureBatches: [{ id: 'batch', taskIds, undoable: true }], captureBatchId: 'batch' };
}

/** Renders the page's state alone at /list and hands back its latest value. */
function renderState(doc: WorkspaceDocument) {
  let latest: Page | undefined;
  function Probe() {
    latest = useListPageState();
    return null;
  }
  const view = renderListRoute(() => <Probe />, doc, { now });
  return { ...view, page: () => latest! };
}

beforeEach(() => {
  vi.spyOn(window, 'scrollTo').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('tasks added to the pass', () => {
  const add = (ids: string[]) => async (page: Page, current: WorkspaceDocument) =>
    page.composer.onCaptured(captured(current, ids));
  const start = (page: Page) => page.start();
  it.each<[string, ((page: Page, doc: WorkspaceDocument) => unknown)[], string[], number]>([
    ['captured while choosing, counted by batch', [start, add(['n1', 'n2']), add(['n3'])], ['start'], 3],
    ['captured with no pass, not counted', [add(['n1'])], [], 0],
    [
      'a pick from the reel’s list starts the count again',
      [start, add(['n1', 'n2']), (p, current) => p.listPick(current.tasks[2]!.id)],
      ['start'],
      0,
    ],
    [
      'a session ended and a new one started starts it again',
      [start, add(['n1', 'n2']), (p) => p.endSession(), start],
      ['start', 'cancel', 'start'],
      0,
    ],
  ])('%s', async (_, steps, kinds, count) => {
    const { page, control, router } = renderState(doc);
    await waitFor(() => expect(page()).toBeDefined());
    for (const step of steps) await act(async () => step(page(), control.current()));
    expect(control.actions.map((a) => a.kind)).toEqual(kinds);
    expect(router.state.location.pathname).toBe('/list');
    // A walk that starts a pass is still choosing at its end: its counts are taken while choosing.
    expect(page().choosing).toBe(kinds.includes('start'));
    expect(page().composer.addedToPass).toBe(count);
  });
});
