// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { createRef, useState } from 'react';
import type { WorkspaceAction, WorkspaceDocument } from '@/domain';
import { task, workspace } from '@/domain/reducer.testkit';
import { WorkspaceContext, WorkspaceStatusStore, buildTaskIndex, type WorkspaceContextValue } from '@/app/workspace';
import { TooltipProvider } from '@/ui';
import { InlineRename } from './InlineRename';
import { TaskRow } from './TaskRow';

type Run = (action: WorkspaceAction) => Promise<WorkspaceDocument | undefined>;

const card = task('paint', 'Paint the fence', 1);
const doc = workspace([card]);

function provide(run: Run, children: React.ReactNode) {
  const value = {
    workspace: doc,
    taskIndex: buildTaskIndex(doc.tasks),
    activeSchedulesById: new Map(),
    status: new WorkspaceStatusStore(),
    run,
  } as unknown as WorkspaceContextValue;
  return (
    <TooltipProvider>
      <WorkspaceContext.Provider value={value}>{children}</WorkspaceContext.Provider>
    </TooltipProvider>
  );
}

function mount() {
  const run = vi.fn<Run>(async () => doc);
  const onClose = vi.fn();
  const commit = createRef<(() => Promise<void>) | null>() as React.RefObject<(() => Promise<void>) | null>;
  const view = render(provide(run, <InlineRename task={card} commit={commit} onClose={onClose} />));
  const field = screen.getByRole('textbox', { name: 'Task title' }) as HTMLTextAreaElement;
  return { run, onClose, commit, view, field };
}

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe('inline rename', () => {
  it('opens focused with the caret at the end of the title', () => {
    const { field } = mount();
    expect(field).toHaveFocus();
    expect(field.selectionStart).toBe('Paint the fence'.length);
  });

  it.each<[string, string, (field: HTMLElement) => void, boolean | null, WorkspaceAction | null]>([
    [
      'Enter saves the trimmed text',
      ' Paint the gate ',
      (f) => fireEvent.keyDown(f, { key: 'Enter' }),
      true,
      { kind: 'rename', taskId: 'paint', titles: ['Paint the gate'] },
    ],
    [
      'leaving the field saves',
      'Paint the gate',
      (f) => fireEvent.blur(f),
      false,
      { kind: 'rename', taskId: 'paint', titles: ['Paint the gate'] },
    ],
    ['Escape closes without saving', 'Paint the gate', (f) => fireEvent.keyDown(f, { key: 'Escape' }), true, null],
    [
      'Enter on an unchanged title saves nothing',
      'Paint the fence  ',
      (f) => fireEvent.keyDown(f, { key: 'Enter' }),
      true,
      null,
    ],
    ['Enter on a blank title saves nothing', '   ', (f) => fireEvent.keyDown(f, { key: 'Enter' }), true, null],
    [
      'Enter inside a composition does nothing yet',
      'Paint the gate',
      (f) => fireEvent.keyDown(f, { key: 'Enter', keyCode: 229 }),
      null,
      null,
    ],
  ])('%s', async (_, typed, close, byKey, action) => {
    const { run, onClose, field } = mount();
    fireEvent.change(field, { target: { value: typed } });
    await act(async () => close(field));
    if (byKey === null) expect(onClose).not.toHaveBeenCalled();
    else expect(onClose).toHaveBeenCalledExactlyOnceWith(byKey);
    if (action) expect(run).toHaveBeenCalledExactlyOnceWith(action);
    else expect(run).not.toHaveBeenCalled();
  });

  it('commits once, whatever closes it afterwards', async () => {
    const { run, onClose, field, commit } = mount();
    fireEvent.change(field, { target: { value: 'Paint the gate' } });
    await act(async () => {
      await commit.current?.();
    });
    fireEvent.keyDown(field, { key: 'Enter' });
    fireEvent.blur(field);
    expect(onClose).toHaveBeenCalledExactlyOnceWith(false);
    expect(run).toHaveBeenCalledTimes(1);
  });

  it('turns typed or pasted line breaks into spaces', () => {
    const { field } = mount();
    fireEvent.change(field, { target: { value: 'Paint\nthe\r\nfence' } });
    expect(field).toHaveValue('Paint the fence');
  });

  it('keeps Escape from reaching the page’s own key listeners', () => {
    const pageKeys = vi.fn();
    window.addEventListener('keydown', pageKeys);
    const { field } = mount();
    fireEvent.keyDown(field, { key: 'Escape' });
    fireEvent.keyDown(document.body, { key: 'x' });
    window.removeEventListener('keydown', pageKeys);
    expect(pageKeys.mock.calls.map(([event]) => (event as KeyboardEvent).key)).toEqual(['x']);
  });

  it('publishes its commit while open and withdraws it when it goes', () => {
    const { commit, view } = mount();
    expect(commit.current).toBeTypeOf('function');
    view.unmount();
    expect(commit.current).toBeNull();
  });
});

describe('renaming on the reel’s card', () => {
  function Card({ run }: { run: Run }) {
    const [renaming, setRenaming] = useState(false);
    const commit = createRef<(() => Promise<void>) | null>() as React.RefObject<(() => Promise<void>) | null>;
    return provide(
      run,
      <ul>
        <TaskRow task={card} age="1D" selected renaming={renaming} onRenaming={setRenaming} commitRename={commit} />
      </ul>,
    );
  }

  it.each<[string, string]>([
    ['Enter', 'Enter'],
    ['Escape', 'Escape'],
  ])('closing with %s gives the focus back to the edit-title button', async (_, key) => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame'] });
    render(<Card run={vi.fn<Run>(async () => doc)} />);
    fireEvent.click(screen.getByRole('button', { name: 'Edit title: Paint the fence' }));
    const field = screen.getByRole('textbox', { name: 'Task title' });
    await act(async () => fireEvent.keyDown(field, { key }));
    expect(screen.queryByRole('textbox')).toBeNull();
    act(() => vi.advanceTimersToNextFrame());
    expect(screen.getByRole('button', { name: 'Edit title: Paint the fence' })).toHaveFocus();
    vi.useRealTimers();
  });

  it('gives the focus back once the rename that made the workspace busy has answered', async () => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame'] });
    let answer = () => {};
    function BusyCard() {
      const [renaming, setRenaming] = useState(false);
      const [busy, setBusy] = useState(false);
      const commit = createRef<(() => Promise<void>) | null>() as React.RefObject<(() => Promise<void>) | null>;
      const run: Run = async () => {
        setBusy(true);
        await new Promise<void>((resolve) => (answer = resolve));
        setBusy(false);
        return doc;
      };
      const value = {
        workspace: doc,
        taskIndex: buildTaskIndex(doc.tasks),
        activeSchedulesById: new Map(),
        status: new WorkspaceStatusStore({ busy }),
        run,
      } as unknown as WorkspaceContextValue;
      return (
        <TooltipProvider>
          <WorkspaceContext.Provider value={value}>
            <ul>
              <TaskRow
                task={card}
                age="1D"
                selected
                renaming={renaming}
                onRenaming={setRenaming}
                commitRename={commit}
              />
            </ul>
          </WorkspaceContext.Provider>
        </TooltipProvider>
      );
    }
    render(<BusyCard />);
    fireEvent.click(screen.getByRole('button', { name: 'Edit title: Paint the fence' }));
    fireEvent.change(screen.getByRole('textbox', { name: 'Task title' }), { target: { value: 'Paint the gate' } });
    await act(async () => fireEvent.keyDown(screen.getByRole('textbox', { name: 'Task title' }), { key: 'Enter' }));
    act(() => vi.advanceTimersToNextFrame());
    const edit = screen.getByRole('button', { name: 'Edit title: Paint the fence' });
    expect(edit).toBeDisabled();
    await act(async () => answer());
    act(() => vi.advanceTimersToNextFrame());
    expect(edit).toHaveFocus();
    vi.useRealTimers();
  });

  it('leaves the focus where it went when the field lost it', async () => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame'] });
    render(<Card run={vi.fn<Run>(async () => doc)} />);
    fireEvent.click(screen.getByRole('button', { name: 'Edit title: Paint the fence' }));
    await act(async () => fireEvent.blur(screen.getByRole('textbox', { name: 'Task title' })));
    act(() => vi.advanceTimersToNextFrame());
    expect(screen.getByRole('button', { name: 'Edit title: Paint the fence' })).not.toHaveFocus();
    vi.useRealTimers();
  });
});
