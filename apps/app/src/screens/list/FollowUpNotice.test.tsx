// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { WorkspaceContext, WorkspaceStatusStore, type WorkspaceContextValue } from '@/app/workspace';
import { workspace } from '@/domain/reducer.testkit';
import { FollowUpNotice, followUpNoticeText, type FollowUpNoticeState } from './FollowUpNotice';

const run = vi.fn(async () => undefined);

function Host({ undoable, busy = false }: { undoable: boolean; busy?: boolean }) {
  const [notice, setNotice] = useState<FollowUpNoticeState | null>({ batchId: 'b1', count: 2 });
  const value = {
    workspace: workspace([], { captureBatches: [{ id: 'b1', taskIds: ['x', 'y'], undoable }] }),
    status: new WorkspaceStatusStore({ busy }),
    run,
  } as unknown as WorkspaceContextValue;
  return (
    <WorkspaceContext.Provider value={value}>
      <button type="button" onClick={() => setNotice({ batchId: 'b1', count: 2 })}>
        Again
      </button>
      {notice && <FollowUpNotice notice={notice} onClose={() => setNotice(null)} />}
    </WorkspaceContext.Provider>
  );
}

beforeEach(() => {
  vi.useFakeTimers();
  run.mockClear();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('follow-up notice', () => {
  it.each([
    [1, '1 follow-up added'],
    [2, '2 follow-ups added'],
    [0, '0 follow-ups added'],
  ])('says %i as %j', (count, text) => {
    expect(followUpNoticeText(count)).toBe(text);
  });

  it('closes by itself after five seconds, and a new notice starts a new five seconds', () => {
    render(<Host undoable />);
    act(() => vi.advanceTimersByTime(4000));
    fireEvent.click(screen.getByRole('button', { name: 'Again' }));
    act(() => vi.advanceTimersByTime(4999));
    expect(screen.getByRole('status')).toHaveTextContent('2 follow-ups added');
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('closes on Dismiss', () => {
    render(<Host undoable />);
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss follow-up notice' }));
    expect(screen.queryByRole('status')).toBeNull();
  });

  it.each([
    ['no longer undoable', false, false, null],
    ['busy', true, true, true],
    ['undoable', true, false, false],
  ])('offers Undo when the batch is %s', (_, undoable, busy, disabled) => {
    render(<Host undoable={undoable} busy={busy} />);
    const undo = screen.queryByRole('button', { name: 'Undo' });
    if (disabled === null) expect(undo).toBeNull();
    else expect((undo as HTMLButtonElement).disabled).toBe(disabled);
  });

  it('stays open when the undo fails', async () => {
    render(<Host undoable />);
    fireEvent.click(screen.getByRole('button', { name: 'Undo' }));
    await act(async () => {});
    expect(run).toHaveBeenCalledWith({ kind: 'undo', batchId: 'b1' });
    expect(screen.getByRole('status')).toBeInTheDocument();
  });
});
