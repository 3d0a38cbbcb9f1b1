// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import type { ComponentProps } from 'react';
import {
  expandTrails,
  type ListRow,
  type Schedule,
  type Task,
  type WorkspaceAction,
  type WorkspaceDocument,
} from '@/domain';
import { crossed, task, workspace } from '@/domain/reducer.testkit';
import {
  WorkspaceContext,
  WorkspaceStatusStore,
  buildTaskIndex,
  indexActiveSchedules,
  type WorkspaceContextValue,
} from '@/app/workspace';
import { TooltipProvider } from '@/ui';
import { TaskRow } from './TaskRow';
import { RowScheduleEditorContext, type RowScheduleEditorProps } from './scheduleEditorSlot';

type Run = (action: WorkspaceAction) => Promise<WorkspaceDocument | undefined>;

interface Deferred {
  resolve: (doc: WorkspaceDocument | undefined) => void;
}

/** A run that answers when the test says so, recording every action. */
function controlledRun() {
  const pending: Deferred[] = [];
  const run = vi.fn<Run>(
    () =>
      new Promise((resolve) => {
        pending.push({ resolve });
      }),
  );
  const answer = async (doc: WorkspaceDocument | undefined) => {
    await act(async () => pending.shift()?.resolve(doc));
  };
  return { run, answer };
}

const paint = task('paint', 'Paint the fence', 1, { note: 'Buy brushes' });
const tax = crossed('tax', 'File the tax return', 2, 'tax-a1', '2026-03-02T09:00:00.000Z');
const boxes = task('boxes', 'Unpack the boxes', 3, {
  attempts: [
    {
      id: 'boxes-a1',
      at: '2026-03-02T10:00:00.000Z',
      passId: null,
      outcome: 'continued',
      title: 'Unpack the kitchen boxes',
      position: 2.5,
    },
  ],
});
const trail = expandTrails([boxes]).find((row) => row.trail)!;
const followUp = task('call', 'Call the accountant', 4, {
  origin: { taskId: 'tax', attemptId: 'tax-a1' },
  createdAt: '2026-03-03T23:30:00.000Z',
});
const first = task('bank', 'Go to the bank', 5, { putFirstAt: '2026-03-03T08:00:00.000Z', putFirstFrom: 5 });
const schedule = { id: 's1', state: 'active' } as Schedule;
const scheduled = task('plants', 'Water the plants', 6, { scheduleId: 's1' });

function context(doc: WorkspaceDocument, run: Run, busy = false): WorkspaceContextValue {
  return {
    workspace: doc,
    taskIndex: buildTaskIndex(doc.tasks),
    activeSchedulesById: indexActiveSchedules([schedule]),
    status: new WorkspaceStatusStore({ busy }),
    run,
    now: new Date('2026-03-04T12:00:00.000Z'),
  } as WorkspaceContextValue;
}

type RowProps = Partial<ComponentProps<typeof TaskRow>> & { task: ListRow };

function renderRow(
  props: RowProps,
  { doc = workspace([paint, tax, boxes, followUp, scheduled]), run = controlledRun().run as Run, busy = false } = {},
) {
  const value = context(doc, run, busy);
  const tree = (shown: RowProps) => (
    <TooltipProvider>
      <WorkspaceContext.Provider value={value}>
        <ul>
          <TaskRow age="3D" {...shown} />
        </ul>
      </WorkspaceContext.Provider>
    </TooltipProvider>
  );
  const view = render(tree(props));
  const row = () => view.container.querySelector<HTMLElement>(`li[data-task-id="${props.task.id}"]`)!;
  /** The same row given new props, as the list gives it a changed task. */
  const showRow = (next: RowProps) => view.rerender(tree(next));
  return { ...view, row, showRow };
}

const handle = (title: string | RegExp) => screen.getByRole('button', { name: title });
const keyboardActivate = (element: HTMLElement) => fireEvent.click(element, { detail: 0 });

beforeEach(() => {
  vi.stubGlobal('matchMedia', (query: string) => ({
    matches: query === '(hover: hover)',
    media: query,
    addEventListener: () => {},
    removeEventListener: () => {},
  }));
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('row states', () => {
  it.each<[string, RowProps, string, string]>([
    ['an open task', { task: paint }, 'Cross off: Paint the fence', 'open'],
    ['a picked task', { task: paint, dotted: true }, 'Cross off: Paint the fence', 'picked'],
    [
      'the reel’s card, even when picked',
      { task: paint, dotted: true, selected: true },
      'Cross off: Paint the fence',
      'open',
    ],
    ['a crossed-off task', { task: tax }, 'Cross off again to delete: File the tax return', 'crossed'],
    [
      'an earlier attempt',
      { task: trail, superseded: true },
      'Cross off again to delete: Unpack the kitchen boxes',
      'crossed',
    ],
  ])('%s: handle label and dot', (_, props, label, dot) => {
    renderRow(props);
    expect(handle(label).querySelector('[data-dot]')).toHaveAttribute('data-dot', dot);
  });

  it('offers follow-ups on a crossed-off title and says whether the editor is open', () => {
    const onFollowUp = vi.fn();
    const view = renderRow({ task: tax, onFollowUp, editor: <p>Follow-ups editor</p> });
    const title = screen.getByRole('button', { name: 'File the tax return' });
    expect(title).toHaveAttribute('aria-expanded', 'true');
    expect(title).toHaveAttribute('aria-description', 'Add follow-ups to this crossed-off task');
    fireEvent.click(title);
    expect(onFollowUp).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole('button', { name: 'Add follow-ups to: File the tax return' }));
    expect(onFollowUp).toHaveBeenCalledTimes(2);
    // The editor sits in a list item of its own under the row.
    expect(view.row().nextElementSibling).toHaveTextContent('Follow-ups editor');
  });

  it.each<[string, Partial<Task>, string | null]>([
    ['back', { arrivalKind: 'back' }, 'Back'],
    ['repeat', { arrivalKind: 'repeat' }, '↻ Repeat'],
    ['once', { arrivalKind: 'once' }, 'Later'],
    ['none', {}, null],
  ])('arrival label for %s', (_, extra, label) => {
    const view = renderRow({ task: task('t', 'Renew the car insurance', 1, extra) });
    for (const text of ['Back', '↻ Repeat', 'Later']) {
      expect(within(view.row()).queryByText(text) !== null).toBe(text === label);
    }
  });

  it.each<[string, Task, boolean]>([
    ['an open task put first', task('f', 'Go to the bank', 1, { putFirstAt: '2026-03-03T08:00:00.000Z' }), true],
    ['an open task', task('f', 'Go to the bank', 1), false],
    ['a crossed-off task that was first', { ...tax, putFirstAt: '2026-03-03T08:00:00.000Z' }, false],
  ])('"First" shows for %s: %s', (_, row, shown) => {
    const view = renderRow({ task: row });
    expect(within(view.row()).queryByText('First') !== null).toBe(shown);
  });

  it.each<[string, RowProps, string, string | null]>([
    [
      'a superseded row',
      { task: trail, superseded: true, workedOn: 3, chain: { days: 4, size: 2 } },
      'Continued below',
      null,
    ],
    ['a task worked on', { task: paint, workedOn: 3, chain: { days: 4, size: 2 } }, 'Worked on 3×', null],
    ['a task in a chain', { task: paint, chain: { days: 4, size: 2 } }, '4D', 'Chain: 2 tasks, 4 days'],
  ])('progress badge of %s', (_, props, text, label) => {
    const view = renderRow(props);
    const badge = within(view.row()).getByText(text);
    if (label) expect(within(view.row()).getByRole('img', { name: label })).toContainElement(badge);
    // The age badge is read too ("Written today", "Written 3 days ago").
    expect(within(view.row()).getByRole('img', { name: /^Written / })).toBeInTheDocument();
    for (const other of ['Continued below', 'Worked on 3×', '4D'].filter((t) => t !== text)) {
      expect(within(view.row()).queryByText(other)).toBeNull();
    }
  });

  it.each<[string, Task, boolean]>([
    ['a crossed-off task with follow-ups', tax, true],
    ['an open task with follow-ups', { ...tax, completed: false, attempts: [] }, false],
  ])('the chain badge of %s is for screen readers only: %s', (_, row, srOnly) => {
    const doc = workspace([row, followUp]);
    renderRow({ task: row, chain: { days: 2, size: 2 } }, { doc });
    expect(screen.getByLabelText('Chain: 2 tasks, 2 days').classList.contains('sr-only')).toBe(srOnly);
  });

  it('labels the age for screen readers and hides it on an earlier attempt', () => {
    renderRow({ task: paint, age: '2W' });
    expect(screen.getByLabelText('Written 2 weeks ago')).toHaveTextContent('2W');
    cleanup();
    renderRow({ task: trail, superseded: true, age: '2W' });
    expect(screen.getByLabelText('Written 2 weeks ago')).toHaveClass('invisible');
  });
});

describe('crossing off', () => {
  it('crosses an open task off when the handle is activated from the keyboard, not by a mouse click', async () => {
    const { run, answer } = controlledRun();
    renderRow({ task: paint }, { run });
    fireEvent.click(handle('Cross off: Paint the fence'), { detail: 1 });
    expect(run).not.toHaveBeenCalled();
    keyboardActivate(handle('Cross off: Paint the fence'));
    expect(run).toHaveBeenCalledWith({ kind: 'cross-list', taskId: 'paint' });
    await answer(workspace([]));
  });

  it('shows the saving state while the cross runs and ignores a second start', async () => {
    const { run, answer } = controlledRun();
    renderRow({ task: paint }, { run });
    const button = handle('Cross off: Paint the fence');
    keyboardActivate(button);
    expect(screen.getByRole('status', { name: 'Saving task' })).toBeInTheDocument();
    expect(button).toHaveAttribute('aria-busy', 'true');
    expect(button).toBeDisabled();
    keyboardActivate(button);
    expect(run).toHaveBeenCalledTimes(1);
    // A failed action answers nothing; the row goes back to rest.
    await answer(undefined);
    expect(screen.queryByRole('status', { name: 'Saving task' })).toBeNull();
    expect(button).not.toBeDisabled();
  });

  it('stops waiting once it shows its task crossed off, though the save has not answered yet', async () => {
    const { run, answer } = controlledRun();
    const { showRow } = renderRow({ task: paint }, { run });
    keyboardActivate(handle('Cross off: Paint the fence'));
    expect(handle('Cross off: Paint the fence')).toHaveAttribute('aria-busy', 'true');
    // The document with the cross shows ahead of the save's own answer.
    const done = crossed('paint', 'Paint the fence', 1, 'paint-a1', '2026-03-04T12:00:00.000Z');
    showRow({ task: done });
    expect(handle('Cross off again to delete: Paint the fence')).not.toHaveAttribute('aria-busy');
    expect(screen.queryByRole('status', { name: 'Saving task' })).toBeNull();
    await answer(workspace([done]));
  });

  it('uses the owner’s cross when given, and recovers from its failure', async () => {
    const onCross = vi.fn(() => Promise.reject(new Error('refused')));
    const { run } = controlledRun();
    renderRow({ task: paint, onCross }, { run });
    await act(async () => keyboardActivate(handle('Cross off: Paint the fence')));
    expect(onCross).toHaveBeenCalledTimes(1);
    expect(run).not.toHaveBeenCalled();
    expect(screen.queryByRole('status', { name: 'Saving task' })).toBeNull();
  });

  it('does nothing while the workspace is busy', () => {
    const { run } = controlledRun();
    renderRow({ task: paint }, { run, busy: true });
    expect(handle('Cross off: Paint the fence')).toBeDisabled();
    keyboardActivate(handle('Cross off: Paint the fence'));
    expect(run).not.toHaveBeenCalled();
  });
});

describe('removing a crossed-off row', () => {
  it.each<[string, ListRow, WorkspaceAction]>([
    ['a crossed-off task', tax, { kind: 'remove', taskId: 'tax' }],
    ['an earlier attempt, only that attempt', trail, { kind: 'remove', taskId: 'boxes', attemptId: 'boxes-a1' }],
  ])('asks first, then removes %s', async (_, row, action) => {
    const { run, answer } = controlledRun();
    renderRow({ task: row }, { run });
    keyboardActivate(handle(new RegExp(`^Cross off again to delete`)));
    expect(run).not.toHaveBeenCalled();
    const dialog = screen.getByRole('dialog', { name: 'Remove it from the list?' });
    expect(dialog).toHaveTextContent(
      `“${row.title}” is already crossed off. Removing it deletes it from your list, and it no longer counts in Results.`,
    );
    expect(within(dialog).getByRole('button', { name: 'Cancel' })).toHaveFocus();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Remove' }));
    expect(run).toHaveBeenCalledWith(action);
    expect(within(dialog).getByRole('button', { name: 'Removing…' })).toBeDisabled();
    expect(within(dialog).getByRole('button', { name: 'Cancel' })).toBeDisabled();
    // It cannot be closed while the removal runs.
    fireEvent.keyDown(dialog, { key: 'Escape' });
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    await answer(workspace([]));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('keeps the confirmation open when the removal failed', async () => {
    const { run, answer } = controlledRun();
    renderRow({ task: tax }, { run });
    keyboardActivate(handle(/^Cross off again/));
    fireEvent.click(screen.getByRole('button', { name: 'Remove' }));
    await answer(undefined);
    expect(screen.getByRole('dialog', { name: 'Remove it from the list?' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Remove' })).not.toBeDisabled();
  });

  it('cancel closes it without removing', () => {
    const { run } = controlledRun();
    renderRow({ task: tax }, { run });
    keyboardActivate(handle(/^Cross off again/));
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(run).not.toHaveBeenCalled();
  });
});

describe('dragging the handle', () => {
  function stubRowBoxes() {
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const x = this.hasAttribute('data-finish-target') ? 300 : this.hasAttribute('data-no-long-press') ? 0 : 0;
      const width = this.hasAttribute('data-finish-target') ? 36 : this.hasAttribute('data-no-long-press') ? 32 : 0;
      return {
        x,
        y: 0,
        left: x,
        top: 0,
        width,
        height: 40,
        right: x + width,
        bottom: 40,
        toJSON: () => ({}),
      } as DOMRect;
    });
  }
  const dragAcross = (button: HTMLElement) => {
    fireEvent.pointerDown(button, { pointerId: 1, isPrimary: true, button: 0, clientX: 10 });
    fireEvent.pointerMove(button, { pointerId: 1, isPrimary: true, button: 0, clientX: 300 });
    fireEvent.pointerUp(button, { pointerId: 1, isPrimary: true, button: 0, clientX: 312 });
  };

  it('crosses an open task off when the handle lands on the target', async () => {
    stubRowBoxes();
    const { run, answer } = controlledRun();
    renderRow({ task: paint }, { run });
    dragAcross(handle('Cross off: Paint the fence'));
    expect(run).toHaveBeenCalledWith({ kind: 'cross-list', taskId: 'paint' });
    await answer(workspace([]));
  });

  it('only asks to remove a crossed-off task that lands on the target', () => {
    stubRowBoxes();
    const { run } = controlledRun();
    renderRow({ task: tax }, { run });
    dragAcross(handle(/^Cross off again/));
    expect(run).not.toHaveBeenCalled();
    expect(screen.getByRole('dialog', { name: 'Remove it from the list?' })).toBeInTheDocument();
  });

  it('shows the finish marker during the drag and strikes the title along', () => {
    stubRowBoxes();
    const view = renderRow({ task: paint });
    const marker = view.container.querySelector('[data-finish-target] [aria-hidden="true"]')!;
    expect(marker).toHaveAttribute('data-state', 'idle');
    const button = handle('Cross off: Paint the fence');
    fireEvent.pointerDown(button, { pointerId: 1, isPrimary: true, button: 0, clientX: 10 });
    fireEvent.pointerMove(button, { pointerId: 1, isPrimary: true, button: 0, clientX: 100 });
    expect(marker).toHaveAttribute('data-state', 'dragging');
    expect(button.style.transform).toBe('translateX(90px)');
  });
});

describe('opening the row', () => {
  it.each<[string, (row: HTMLElement) => void]>([
    ['the title', () => fireEvent.click(screen.getByRole('button', { name: 'Paint the fence' }))],
    ['the row itself', (row) => fireEvent.click(row)],
  ])('a click on %s opens the task details with the current title', (_, click) => {
    const view = renderRow({ task: paint });
    click(view.row());
    const dialog = screen.getByRole('dialog', { name: 'Task details' });
    expect(within(dialog).getByText('Edit this task or choose when to come back to it.')).toBeInTheDocument();
    expect(within(dialog).getByRole('textbox', { name: 'Task title' })).toHaveValue('Paint the fence');
  });

  it('does not open from the selected card, nor a crossed-off row while busy', () => {
    const onFollowUp = vi.fn();
    const selected = renderRow({ task: paint, selected: true });
    fireEvent.click(selected.row());
    expect(screen.queryByRole('dialog')).toBeNull();
    cleanup();
    const busy = renderRow({ task: tax, onFollowUp }, { busy: true });
    fireEvent.click(busy.row());
    expect(onFollowUp).not.toHaveBeenCalled();
  });

  it('keeps the draft when the user clicks inside the open dialog', () => {
    const view = renderRow({ task: paint });
    fireEvent.click(view.row());
    const input = screen.getByRole('textbox', { name: 'Task title' });
    fireEvent.change(input, { target: { value: 'Paint the gate' } });
    // The dialog lives in a portal, but its clicks still bubble through the row in React.
    fireEvent.click(screen.getByText('Task details'));
    expect(input).toHaveValue('Paint the gate');
  });

  it('opens the details after a long press only when the task was not picked by it', () => {
    vi.useFakeTimers();
    const onPick = vi.fn();
    const view = renderRow({ task: paint, onPick });
    fireEvent.pointerDown(view.row(), { pointerId: 1, isPrimary: true, button: 0 });
    act(() => vi.advanceTimersByTime(500));
    fireEvent.pointerUp(view.row(), { pointerId: 1, isPrimary: true, button: 0 });
    fireEvent.click(view.row());
    expect(onPick).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it.each<[string, RowProps]>([
    ['a crossed-off task', { task: tax }],
    ['a hidden row', { task: paint, hidden: true }],
  ])('a long press does not pick %s', (_, props) => {
    vi.useFakeTimers();
    const onPick = vi.fn();
    const view = renderRow({ ...props, onPick });
    fireEvent.pointerDown(view.row(), { pointerId: 1, isPrimary: true, button: 0 });
    act(() => vi.advanceTimersByTime(600));
    expect(onPick).not.toHaveBeenCalled();
  });
});

describe('task details', () => {
  const open = (row: HTMLElement) => {
    fireEvent.click(row);
    return screen.getByRole('dialog', { name: 'Task details' });
  };
  /** Opens the row's details, types a title and saves it. */
  const saveTitle = (row: HTMLElement, typed: string) => {
    const dialog = open(row);
    fireEvent.change(within(dialog).getByRole('textbox', { name: 'Task title' }), { target: { value: typed } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
  };

  it.each<[string, string, WorkspaceAction | null]>([
    ['a new title, trimmed', '  Paint the gate  ', { kind: 'rename', taskId: 'paint', titles: ['Paint the gate'] }],
    ['the same title', 'Paint the fence ', null],
  ])('saving %s', async (_, typed, action) => {
    const { run, answer } = controlledRun();
    const view = renderRow({ task: paint }, { run });
    saveTitle(view.row(), typed);
    expect(screen.queryByRole('dialog')).toBeNull();
    if (action) expect(run).toHaveBeenCalledWith(action);
    else expect(run).not.toHaveBeenCalled();
    await answer(workspace([]));
    // Reopening starts from the task's current title (the row's task is unchanged here).
    expect(within(open(view.row())).getByRole('textbox', { name: 'Task title' })).toHaveValue('Paint the fence');
  });

  // The row shows a saved title before the save is written, and keeps it until its task has it.
  it.each<[string, WorkspaceDocument | undefined, string]>([
    ['saved', workspace([{ ...paint, title: 'Paint the gate' }]), 'Paint the gate'],
    ['not saved', undefined, 'Paint the fence'],
    ['answered with the title unchanged', workspace([paint]), 'Paint the fence'],
    ['answered without the task', workspace([]), 'Paint the fence'],
    ['stored otherwise', workspace([{ ...paint, title: 'Paint the gate!' }]), 'Paint the gate!'],
  ])('a saved title shows at once, then as the save answered: %s', async (_, answered, after) => {
    const { run, answer } = controlledRun();
    const view = renderRow({ task: paint }, { run });
    saveTitle(view.row(), 'Paint the gate');
    expect(handle('Cross off: Paint the gate')).toBeInTheDocument();
    expect(view.row()).toHaveTextContent('Paint the gate');
    await answer(answered);
    expect(handle(`Cross off: ${after}`)).toBeInTheDocument();
    // The list gives the row its renamed task afterwards; then a rename elsewhere back to the old
    // title shows as it is.
    view.showRow({ task: { ...paint, title: 'Paint the gate' } });
    expect(handle('Cross off: Paint the gate')).toBeInTheDocument();
    view.showRow({ task: paint });
    expect(handle('Cross off: Paint the fence')).toBeInTheDocument();
  });

  it('loads each task’s note into one editor, kept from one dialog to the next', async () => {
    const doc = workspace([paint, boxes]);
    const value = context(doc, controlledRun().run as Run);
    const view = render(
      <TooltipProvider>
        <WorkspaceContext.Provider value={value}>
          <ul>
            <TaskRow age="3D" task={paint} />
            <TaskRow age="3D" task={boxes} />
          </ul>
        </WorkspaceContext.Provider>
      </TooltipProvider>,
    );
    const rowOf = (id: string) => view.container.querySelector<HTMLElement>(`li[data-task-id="${id}"]`)!;
    const noteIn = async () =>
      within(await screen.findByRole('dialog', { name: 'Task details' })).findByRole('textbox', { name: 'Task note' });

    open(rowOf('paint'));
    const first = await noteIn();
    expect(first).toHaveTextContent('Buy brushes');
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();

    open(rowOf('boxes'));
    const second = await noteIn();
    expect(second).toBe(first);
    expect(second).not.toHaveTextContent('Buy brushes');
  });

  it('does not save a blank title', () => {
    const { run } = controlledRun();
    const view = renderRow({ task: paint }, { run });
    const dialog = open(view.row());
    fireEvent.change(within(dialog).getByRole('textbox', { name: 'Task title' }), { target: { value: '   ' } });
    expect(within(dialog).getByRole('button', { name: 'Save' })).toBeDisabled();
    fireEvent.submit(within(dialog).getByRole('textbox', { name: 'Task title' }).closest('form')!);
    expect(run).not.toHaveBeenCalled();
  });

  it('does not reopen while a rename is still running', async () => {
    const { run, answer } = controlledRun();
    const view = renderRow({ task: paint }, { run });
    saveTitle(view.row(), 'Paint the gate');
    fireEvent.click(view.row());
    expect(screen.queryByRole('dialog')).toBeNull();
    await answer(workspace([]));
    fireEvent.click(view.row());
    expect(screen.getByRole('dialog')).toBeInTheDocument();
  });

  it('cancel and Escape drop the draft', () => {
    const view = renderRow({ task: paint });
    for (const close of [
      () => fireEvent.click(screen.getByRole('button', { name: 'Cancel' })),
      () => fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' }),
    ]) {
      const dialog = open(view.row());
      fireEvent.change(within(dialog).getByRole('textbox', { name: 'Task title' }), {
        target: { value: 'Something else' },
      });
      close();
      expect(screen.queryByRole('dialog')).toBeNull();
      expect(within(open(view.row())).getByRole('textbox', { name: 'Task title' })).toHaveValue('Paint the fence');
      fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    }
  });

  it('shows when it was added, its age and what it follows up', () => {
    const view = renderRow(
      { task: followUp, age: 'TODAY' },
      {
        doc: workspace([paint, tax, followUp], { timezone: 'Asia/Tokyo' }),
      },
    );
    const dialog = open(view.row());
    // 23:30 UTC is already the next day in Tokyo.
    expect(dialog).toHaveTextContent('Added: 2026-03-04');
    expect(dialog).toHaveTextContent('Age: TODAY');
    expect(dialog).toHaveTextContent('Follow-up to: File the tax return');
  });

  it('leaves out the origin when that task is gone', () => {
    const view = renderRow({ task: followUp }, { doc: workspace([paint, followUp]) });
    expect(open(view.row())).not.toHaveTextContent('Follow-up to:');
  });

  it.each<[string, Task, Task[], string, boolean, WorkspaceAction | null]>([
    ['nothing is first', paint, [paint], 'Do it first', false, { kind: 'put-first', taskId: 'paint' }],
    ['this task is first', first, [paint, first], 'Undo first up', false, { kind: 'undo-put-first', taskId: 'bank' }],
    ['another task is first', paint, [paint, first], '“Go to the bank” is first', true, null],
  ])('put-first button when %s', (_, row, tasks, label, disabled, action) => {
    const { run } = controlledRun();
    const view = renderRow({ task: row }, { run, doc: workspace(tasks) });
    const button = within(open(view.row())).getByRole('button', { name: label });
    expect(button).toHaveProperty('disabled', disabled);
    if (!action) return;
    fireEvent.click(button);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(run).toHaveBeenCalledWith(action);
  });

  it('"Not now" closes the details and opens the schedule editor with the task’s schedule', () => {
    const seen: RowScheduleEditorProps[] = [];
    function FakeScheduleEditor(props: RowScheduleEditorProps) {
      seen.push(props);
      return (
        <div role="dialog" aria-label="Schedule">
          <button onClick={props.onClose}>Close schedule</button>
        </div>
      );
    }
    const view = render(
      <TooltipProvider>
        <RowScheduleEditorContext.Provider value={FakeScheduleEditor}>
          <WorkspaceContext.Provider value={context(workspace([scheduled]), controlledRun().run)}>
            <ul>
              <TaskRow task={scheduled} age="1D" />
            </ul>
          </WorkspaceContext.Provider>
        </RowScheduleEditorContext.Provider>
      </TooltipProvider>,
    );
    fireEvent.click(view.container.querySelector('li')!);
    fireEvent.click(screen.getByRole('button', { name: 'Not now' }));
    expect(screen.queryByRole('dialog', { name: 'Task details' })).toBeNull();
    expect(screen.getByRole('dialog', { name: 'Schedule' })).toBeInTheDocument();
    expect(seen.at(-1)?.task.id).toBe('plants');
    expect(seen.at(-1)?.schedule).toBe(schedule);
    fireEvent.click(screen.getByRole('button', { name: 'Close schedule' }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('the reel’s card', () => {
  it('draws the title as a heading with an edit button and no note chip', () => {
    const onRenaming = vi.fn();
    renderRow({ task: paint, selected: true, onRenaming });
    expect(screen.getByRole('heading', { name: 'Paint the fence' })).toBeInTheDocument();
    expect(screen.queryByLabelText('Has a note')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Edit title: Paint the fence' }));
    expect(onRenaming).toHaveBeenCalledWith(true);
  });

  it.each<[string, boolean, number]>([
    ['starts renaming on a tap where there is no hover', false, 1],
    ['leaves the title alone under a mouse', true, 0],
  ])('a tap on the title %s', (_, hover, calls) => {
    vi.stubGlobal('matchMedia', (query: string) => ({
      matches: hover && query === '(hover: hover)',
      media: query,
      addEventListener: () => {},
      removeEventListener: () => {},
    }));
    const onRenaming = vi.fn();
    renderRow({ task: paint, selected: true, onRenaming });
    fireEvent.click(screen.getByText('Paint the fence'));
    expect(onRenaming).toHaveBeenCalledTimes(calls);
  });
});
