// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import type { ListRow, WorkspaceAction } from '@/domain';
import { crossed, task, workspace } from '@/domain/reducer.testkit';
import { FakeWorkspaceProvider, fakeWorkspace } from '@/app/workspace/fakeWorkspace.testkit';
import { TaskRowsProvider } from './rowState';
import { useTaskRowState, type TaskRowStateProps } from './useTaskRowState';

const paint = task('paint', 'Paint the fence', 1);
const tax = crossed('tax', 'File the tax return', 2, 'tax-a1', '2026-03-02T09:00:00.000Z');

type Row = ReturnType<typeof useTaskRowState>;

interface Expected {
  details?: boolean;
  removal?: boolean;
  schedule?: boolean;
  saving?: boolean;
  /** The row's drag and long press are off. */
  blocked?: boolean;
  actions: WorkspaceAction[];
  renamingAsked?: number;
}

/** Runs the steps one render apart, each reading the row as it stands, with every run held pending. */
function walk(row: ListRow, props: Partial<TaskRowStateProps>, steps: ((row: Row) => void)[]) {
  const control = fakeWorkspace();
  control.hold = new Promise(() => {});
  const onRenaming = vi.fn();
  const wrapper = ({ children }: { children: ReactNode }) => (
    <FakeWorkspaceProvider
      initial={workspace([paint, tax])}
      now={new Date('2026-03-04T12:00:00.000Z')}
      control={control}
    >
      <TaskRowsProvider>{children}</TaskRowsProvider>
    </FakeWorkspaceProvider>
  );
  const { result } = renderHook(
    () => useTaskRowState({ task: row, selected: false, hidden: false, renaming: false, onRenaming, ...props }),
    { wrapper },
  );
  for (const step of steps) act(() => step(result.current));
  return { row: result.current, control, onRenaming };
}

beforeEach(() => {
  // A touch screen: no hover.
  vi.stubGlobal('matchMedia', (query: string) => ({
    matches: false,
    media: query,
    addEventListener: () => {},
    removeEventListener: () => {},
  }));
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe('a row’s state', () => {
  const rename: WorkspaceAction = { kind: 'rename', taskId: 'paint', titles: ['Paint the gate'] };
  it.each<[string, ListRow, Partial<TaskRowStateProps>, ((row: Row) => void)[], Expected]>([
    ['at rest', paint, {}, [], { details: false, removal: false, saving: false, blocked: false, actions: [] }],
    ['with its details open', paint, {}, [(r) => r.openRow()], { details: true, blocked: true, actions: [] }],
    [
      'after "Not now" in its details',
      paint,
      {},
      [(r) => r.openRow(), (r) => r.details.notNow()],
      { details: false, schedule: true, actions: [] },
    ],
    [
      'crossed off, crossed again',
      tax,
      {},
      [(r) => r.cross()],
      { removal: true, saving: false, blocked: true, actions: [] },
    ],
    [
      'crossed off, its removal cancelled',
      tax,
      {},
      [(r) => r.cross(), (r) => r.removal.close()],
      { removal: false, blocked: false, actions: [] },
    ],
    [
      'while its cross runs, crossed again',
      paint,
      {},
      [(r) => r.cross(), (r) => r.cross()],
      { saving: true, blocked: true, actions: [{ kind: 'cross-list', taskId: 'paint' }] },
    ],
    [
      'while its removal runs, confirmed again',
      tax,
      {},
      [(r) => r.cross(), (r) => r.removal.confirm(), (r) => r.removal.confirm()],
      { removal: true, saving: true, blocked: true, actions: [{ kind: 'remove', taskId: 'tax' }] },
    ],
    [
      'saved twice while the first rename runs',
      paint,
      {},
      [
        (r) => r.openRow(),
        (r) => r.details.setDraft('Paint the gate'),
        (r) => r.details.save(),
        (r) => r.details.save(),
      ],
      { details: false, blocked: false, actions: [rename] },
    ],
    ['while the card’s title is edited', paint, { selected: true, renaming: true }, [], { blocked: true, actions: [] }],
    ['hidden', paint, { hidden: true }, [], { blocked: true, actions: [] }],
    ['the card’s title tapped', paint, { selected: true }, [(r) => r.tapToRename()], { renamingAsked: 1, actions: [] }],
    [
      'the card’s title tapped while it is crossed',
      paint,
      { selected: true },
      [(r) => r.cross(), (r) => r.tapToRename()],
      { renamingAsked: 0, actions: [{ kind: 'cross-list', taskId: 'paint' }] },
    ],
  ])('%s', (_, task, props, steps, expected) => {
    const { row, control, onRenaming } = walk(task, props, steps);
    const { actions, renamingAsked, ...flags } = expected;
    const seen = {
      details: row.details.open,
      removal: row.removal.open,
      schedule: row.schedule.open,
      saving: row.saving,
      blocked: row.blocked,
    };
    expect(seen).toMatchObject(flags);
    expect(control.actions).toEqual(actions);
    if (renamingAsked !== undefined) expect(onRenaming).toHaveBeenCalledTimes(renamingAsked);
  });
});
