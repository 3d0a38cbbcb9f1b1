// @vitest-environment jsdom
import { useEffect } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { Schedule, Task, WorkspaceDocument } from '@/domain';
import { crossed, task, workspace } from '@/domain/reducer.testkit';
import { SHEET_QUERY } from '@/ui';
import { useWorkspace } from '@/app/workspace';
import { ScheduleEditor, type ScheduleEditorProps } from './ScheduleEditor';
import { FakeWorkspaceProvider, every, fakeWorkspace, once, schedule } from './schedule.testkit';

const now = new Date('2026-03-04T12:00:00.000Z'); // a Wednesday
const open = task('00000000-0000-4000-8000-000000000001', 'Call mum', 1, { firstWritten: '2026-02-18T08:00:00.000Z' });
const done = crossed('00000000-0000-4000-8000-000000000002', 'Paid', 2, 'a1', '2026-03-03T09:00:00.000Z');
const monthly = schedule('00000000-0000-4000-8000-0000000000a1', 'Review budget', every('month', 1, '2026-01-15'), {
  nextDate: '2026-03-15',
  version: 2,
  occurrence: 2,
  currentTaskId: done.id,
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

function renderEditor(props: Partial<ScheduleEditorProps> = {}, doc: WorkspaceDocument = workspace([open, done])) {
  const control = fakeWorkspace();
  const onClose = vi.fn();
  const onSaved = vi.fn();
  const user = userEvent.setup();
  render(
    <FakeWorkspaceProvider initial={doc} now={now} control={control}>
      <ScheduleEditor onClose={onClose} onSaved={onSaved} {...props} />
    </FakeWorkspaceProvider>,
  );
  return { control, onClose, onSaved, user, dialog: screen.getByRole('dialog') };
}

const pressed = (name: string) => screen.getByRole('button', { name }).getAttribute('aria-pressed');
const dateField = () => screen.getByLabelText<HTMLInputElement>('First lands');
const titleField = () => screen.getByRole<HTMLInputElement>('textbox', { name: 'Scheduled task title' });

describe('opening the editor', () => {
  it('fills a new schedule from the composer: once, tomorrow, at the end, focus in the title', () => {
    const { dialog } = renderEditor({ initialTitle: 'Pay rent' });
    expect(within(dialog).getByRole('heading', { name: 'Add later' })).toBeInTheDocument();
    expect(titleField()).toHaveValue('Pay rent');
    expect(titleField()).toHaveFocus();
    expect(pressed('Once')).toBe('true');
    expect(pressed('Repeats')).toBe('false');
    expect(screen.getByRole('combobox', { name: 'Arrival position' })).toHaveValue('end');
    expect(dateField()).toHaveValue('2026-03-05');
    expect(dateField()).toHaveAttribute('min', '2026-03-04');
    expect(dateField()).toHaveAttribute('max', '9998-12-31');
    expect(screen.getByText('Land on the list')).toBeInTheDocument();
    expect(screen.getByText('Pick a date')).toBeInTheDocument();
    expect(
      screen.getByText('It waits in Scheduled until that morning, then lands at the selected position in your list.'),
    ).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Schedule task' })).toBeEnabled();
    expect(screen.queryByRole('button', { name: 'Add now' })).toBeNull();
  });

  it('starts a blocked task at the beginning with its age, focus on the first control', () => {
    renderEditor({ task: open, blocked: true });
    expect(screen.getByRole('heading', { name: 'Can’t do it until…' })).toBeInTheDocument();
    expect(screen.getByRole('combobox', { name: 'Arrival position' })).toHaveValue('beginning');
    expect(screen.getByText('On the list 2W · keeps its age · returns to the top')).toBeInTheDocument();
    expect(screen.getByText('Bring it back')).toBeInTheDocument();
    expect(
      screen.getByText('It leaves the list now and lands back at the end that morning, keeping its original age.'),
    ).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Cancel' })).toHaveFocus();
  });

  it('drops “returns to the top” when the arrival moves to the end', async () => {
    const { user } = renderEditor({ task: open });
    expect(screen.getByText('On the list 2W · keeps its age')).toBeInTheDocument();
    await user.selectOptions(screen.getByRole('combobox', { name: 'Arrival position' }), 'beginning');
    expect(screen.getByText('On the list 2W · keeps its age · returns to the top')).toBeInTheDocument();
  });

  it('opens a schedule at its next arrival with its footer', () => {
    renderEditor({ schedule: monthly });
    expect(screen.getByRole('heading', { name: 'Change schedule' })).toBeInTheDocument();
    expect(titleField()).toHaveValue('Review budget');
    expect(pressed('Repeats')).toBe('true');
    expect(pressed('month')).toBe('true');
    expect(screen.getByRole('spinbutton', { name: 'Repeat interval' })).toHaveValue(1);
    expect(dateField()).toHaveValue('2026-03-15');
    expect(screen.getByText('Every month on day 15')).toBeInTheDocument();
    expect(
      screen.getByText('If the last one is still open, it stays where it is — you won’t get a second copy.'),
    ).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Save changes' })).toBeEnabled();
    expect(screen.getByRole('button', { name: 'Add now' })).toBeEnabled();
  });

  it('shows the task a schedule holds as leaving the list', () => {
    const held = schedule('00000000-0000-4000-8000-0000000000a2', 'Call mum', once('2026-03-10'), { heldTask: open });
    renderEditor({ schedule: held });
    expect(screen.getByText('On the list 2W · keeps its age')).toBeInTheDocument();
    expect(screen.getByText('Land on the list')).toBeInTheDocument();
    expect(
      screen.getByText('It leaves the list now and lands back at the end that morning, keeping its original age.'),
    ).toBeInTheDocument();
  });
});

describe('repeating', () => {
  it('switches to monthly, previews four arrivals and reads the rule', async () => {
    const { user } = renderEditor({ initialTitle: 'Rent' });
    await user.click(screen.getByRole('button', { name: 'Repeats' }));
    expect(pressed('month')).toBe('true');
    expect(screen.getByText('First lands')).toBeInTheDocument();
    expect(screen.getByText('Every month on day 5')).toBeInTheDocument();
    const preview = screen.getByRole('list');
    expect(
      within(preview)
        .getAllByRole('time')
        .map((t) => t.getAttribute('datetime')),
    ).toEqual(['2026-03-05', '2026-04-05', '2026-05-05', '2026-06-05']);
    expect(screen.getByRole('button', { name: 'Schedule repeat' })).toBeEnabled();
    expect(screen.queryByText('Tomorrow')).toBeNull();

    await user.click(screen.getByRole('button', { name: 'week' }));
    await user.clear(screen.getByRole('spinbutton', { name: 'Repeat interval' }));
    await user.type(screen.getByRole('spinbutton', { name: 'Repeat interval' }), '2');
    expect(screen.getByText('Every 2 weeks on Thursday')).toBeInTheDocument();
    expect(
      within(preview)
        .getAllByRole('time')
        .map((t) => t.getAttribute('datetime')),
    ).toEqual(['2026-03-05', '2026-03-19', '2026-04-02', '2026-04-16']);
  });

  it.each(['', '0', '100'])(
    'an interval of “%s” empties the preview but leaves saving to the reducer',
    async (typed) => {
      const { user, control, onClose } = renderEditor({ initialTitle: 'Rent' });
      await user.click(screen.getByRole('button', { name: 'Repeats' }));
      const interval = screen.getByRole('spinbutton', { name: 'Repeat interval' });
      await user.clear(interval);
      if (typed) await user.type(interval, typed);
      expect(screen.queryAllByRole('time')).toHaveLength(0);
      const submit = screen.getByRole('button', { name: 'Schedule repeat' });
      expect(submit).toBeEnabled();
      await user.click(submit);
      expect(await screen.findByRole('alert')).toHaveTextContent(
        'Could not save. Your draft is still here. Check the message above and try again.',
      );
      expect(control.actions).toHaveLength(1);
      expect(onClose).not.toHaveBeenCalled();
      expect(titleField()).toHaveValue('Rent');
    },
  );

  it.each<[string, number]>([
    ['', 1],
    ['0', 1],
    ['3', 3],
  ])('going back to once after an interval of “%s” saves with interval %i', async (typed, interval) => {
    const { user, control, onClose } = renderEditor({ initialTitle: 'Rent' });
    await user.click(screen.getByRole('button', { name: 'Repeats' }));
    const field = screen.getByRole('spinbutton', { name: 'Repeat interval' });
    await user.clear(field);
    if (typed) await user.type(field, typed);
    await user.click(screen.getByRole('button', { name: 'Once' }));
    expect(screen.queryByRole('spinbutton', { name: 'Repeat interval' })).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Schedule task' }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(control.actions[0]).toMatchObject({ schedule: { rule: { frequency: 'once', interval } } });
  });

  it('asks for a first date while the date field is empty', async () => {
    const { user } = renderEditor({ initialTitle: 'Rent' });
    await user.click(screen.getByRole('button', { name: 'Repeats' }));
    await user.clear(dateField());
    expect(screen.getByText('Choose a first arrival date')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Schedule repeat' })).toBeDisabled();
  });

  it('keeps the stored first date when only the title of a repeating schedule changes', async () => {
    const doc = workspace([open, done], { schedules: [monthly] });
    const { user, control, onClose } = renderEditor({ schedule: monthly }, doc);
    await user.type(titleField(), ' and savings');
    await user.click(screen.getByRole('button', { name: 'Save changes' }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(control.actions).toEqual([
      {
        kind: 'schedule-save',
        schedule: {
          id: monthly.id,
          arrivalPosition: 'end',
          title: 'Review budget and savings',
          rule: every('month', 1, '2026-01-15'),
          nextDate: '2026-03-15',
        },
        scheduleVersion: 2,
      },
    ]);
    expect(control.current().schedules?.[0]).toMatchObject({ title: 'Review budget and savings', version: 3 });
  });
});

describe('saving', () => {
  it('saves a typed title, then calls onSaved before onClose', async () => {
    const { user, control, onClose, onSaved } = renderEditor({ initialTitle: 'Pay rent' });
    const order: string[] = [];
    onSaved.mockImplementation(() => order.push('saved'));
    onClose.mockImplementation(() => order.push('closed'));
    await user.click(screen.getByRole('button', { name: 'Schedule task' }));
    await waitFor(() => expect(order).toEqual(['saved', 'closed']));
    const [action] = control.actions;
    expect(action).toMatchObject({
      kind: 'schedule-save',
      schedule: { arrivalPosition: 'end', title: 'Pay rent', rule: once('2026-03-05'), nextDate: '2026-03-05' },
    });
    expect(action).not.toHaveProperty('scheduleVersion');
    expect(action).not.toHaveProperty('taskId');
    expect(control.current().schedules).toHaveLength(1);
  });

  it('submits the form with Enter in the title', async () => {
    const { user, control } = renderEditor({ initialTitle: 'Pay rent' });
    await user.type(titleField(), '{Enter}');
    await waitFor(() => expect(control.actions).toHaveLength(1));
  });

  it.each<[string, string, string]>([
    ['a blank title', '   ', '2026-03-05'],
    ['a cleared date', 'Pay rent', ''],
  ])('cannot save with %s', async (_, title, date) => {
    const { user, control } = renderEditor({ initialTitle: title });
    if (date === '') await user.clear(dateField());
    const submit = screen.getByRole('button', { name: 'Schedule task' });
    expect(submit).toBeDisabled();
    await user.type(titleField(), '{Enter}');
    expect(control.actions).toHaveLength(0);
  });

  it('saves at once on a quick pick when a task is given', async () => {
    const { user, control, onClose } = renderEditor({ task: open, blocked: true });
    await user.click(screen.getByRole('button', { name: /^This weekend/ }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(control.actions).toEqual([
      {
        kind: 'schedule-save',
        schedule: {
          id: expect.stringMatching(/^[0-9a-f-]{36}$/),
          arrivalPosition: 'beginning',
          title: 'Call mum',
          rule: once('2026-03-07'),
          nextDate: '2026-03-07',
        },
        taskId: open.id,
      },
    ]);
    expect(control.current().tasks.map((t: Task) => t.id)).toEqual([done.id]);
  });

  it('only sets the date on a quick pick without a task', async () => {
    const { user, control } = renderEditor({ initialTitle: 'Pay rent' });
    await user.click(screen.getByRole('button', { name: /^Next month/ }));
    expect(dateField()).toHaveValue('2026-04-01');
    expect(control.actions).toHaveLength(0);
  });

  it('only sets the date on a quick pick while the title is blank', async () => {
    const { user, control } = renderEditor({ task: open });
    await user.clear(titleField());
    await user.click(screen.getByRole('button', { name: /^Next week/ }));
    expect(dateField()).toHaveValue('2026-03-09');
    expect(control.actions).toHaveLength(0);
  });

  it('keeps the draft and shows its own line when the reducer refuses', async () => {
    const { user, control, onClose, onSaved } = renderEditor({ initialTitle: 'Pay rent' });
    control.failWith = 'Choose today or a future date';
    await user.clear(titleField());
    await user.type(titleField(), 'Pay the rent');
    await user.click(screen.getByRole('button', { name: 'Schedule task' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'Could not save. Your draft is still here. Check the message above and try again.',
    );
    expect(onSaved).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
    expect(titleField()).toHaveValue('Pay the rent');

    // The next attempt clears the line first and succeeds.
    control.failWith = undefined;
    await user.click(screen.getByRole('button', { name: 'Schedule task' }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('add now and delete', () => {
  const withMonthly = (s: Schedule, tasks: Task[] = [open, done]) => workspace(tasks, { schedules: [s] });

  it('adds the next occurrence now', async () => {
    const { user, control, onClose } = renderEditor({ schedule: monthly }, withMonthly(monthly));
    await user.click(screen.getByRole('button', { name: 'Add now' }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(control.actions).toEqual([
      { kind: 'schedule-now', scheduleId: monthly.id, scheduleVersion: 2, occurrence: 2 },
    ]);
    expect(control.current().tasks.at(-1)).toMatchObject({ title: 'Review budget', scheduleId: monthly.id });
  });

  it('shows “Already on the list”, disabled, while the last occurrence is open', () => {
    const onList = { ...monthly, currentTaskId: open.id };
    renderEditor({ schedule: onList }, withMonthly(onList));
    expect(screen.getByRole('button', { name: 'Already on the list' })).toBeDisabled();
    expect(screen.queryByRole('button', { name: 'Add now' })).toBeNull();
  });

  it.each<[string, Schedule, string]>([
    [
      'a schedule holding a task',
      { ...monthly, heldTask: open },
      'This also deletes the task waiting in Later. Use Add now to keep it.',
    ],
    ['a schedule without one', monthly, 'Future arrivals stop. Tasks already on your list stay.'],
  ])('deletes %s on the second click only', async (_, subject, warning) => {
    const { user, control, onClose } = renderEditor({ schedule: subject }, withMonthly(subject));
    expect(screen.queryByText(warning)).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Delete schedule' }));
    expect(control.actions).toHaveLength(0);
    expect(screen.getByText(warning)).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Confirm delete' }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(control.actions).toEqual([
      { kind: 'schedule-delete', scheduleId: subject.id, scheduleVersion: 2, occurrence: 2 },
    ]);
    expect(control.current().schedules?.[0]).toMatchObject({ state: 'deleted', heldTask: null });
  });

  it.each(['Add now', 'Delete'])('reports a refused %s and stays open', async (which) => {
    // The schedule changed elsewhere: the document holds version 3, the editor opened version 2.
    const { user, control, onClose } = renderEditor({ schedule: monthly }, withMonthly({ ...monthly, version: 3 }));
    if (which === 'Delete') {
      await user.click(screen.getByRole('button', { name: 'Delete schedule' }));
      await user.click(screen.getByRole('button', { name: 'Confirm delete' }));
    } else {
      await user.click(screen.getByRole('button', { name: 'Add now' }));
    }
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'Could not update this schedule. Reopen it if it changed on another device.',
    );
    expect(control.actions).toHaveLength(1);
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe('closing and busy', () => {
  it.each(['Cancel', 'Escape'])('%s closes the editor without saving', async (how) => {
    const { user, control, onClose } = renderEditor({ initialTitle: 'Pay rent' });
    if (how === 'Cancel') await user.click(screen.getByRole('button', { name: 'Cancel' }));
    else await user.keyboard('{Escape}');
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(control.actions).toHaveLength(0);
  });

  it('locks every control and cannot be dismissed while busy', async () => {
    const { user, control, onClose } = renderEditor(
      { schedule: monthly },
      workspace([open, done], { schedules: [monthly] }),
    );
    let release!: () => void;
    control.hold = new Promise<void>((resolve) => (release = resolve));
    await user.click(screen.getByRole('button', { name: 'Save changes' }));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Cancel' })).toBeDisabled());
    for (const name of ['Save changes', 'Add now', 'Delete schedule', 'Once', 'Repeats', 'month']) {
      expect(screen.getByRole('button', { name })).toBeDisabled();
    }
    expect(titleField()).toBeDisabled();
    expect(dateField()).toBeDisabled();
    expect(screen.getByRole('combobox', { name: 'Arrival position' })).toBeDisabled();
    await user.keyboard('{Escape}');
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => {
      control.hold = undefined;
      release();
    });
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1));
    expect(control.actions).toHaveLength(1);
  });
});

describe('while another save runs', () => {
  // The composer's earlier title, still saving when "Add later" opens the editor.
  function EarlierSave() {
    const { run } = useWorkspace();
    useEffect(() => void run({ kind: 'capture', drafts: [{ title: 'Earlier title' }] }), [run]);
    return null;
  }

  it('keeps every key typed into the title and saves it after the earlier one', async () => {
    const control = fakeWorkspace();
    let release!: () => void;
    control.hold = new Promise<void>((resolve) => (release = resolve));
    const onClose = vi.fn();
    const user = userEvent.setup();
    render(
      <FakeWorkspaceProvider initial={workspace([open, done])} now={now} control={control}>
        <EarlierSave />
        <ScheduleEditor initialTitle="Pay" onClose={onClose} />
      </FakeWorkspaceProvider>,
    );
    await waitFor(() => expect(control.actions).toHaveLength(1));
    titleField().focus();
    await user.keyboard('{End} the rent{Enter}');
    expect(titleField()).toHaveValue('Pay the rent');
    await act(async () => {
      control.hold = undefined;
      release();
    });
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1));
    expect(control.actions.map((a) => a.kind)).toEqual(['capture', 'schedule-save']);
    expect(control.actions[1]).toMatchObject({ schedule: { title: 'Pay the rent' } });
  });
});

describe('as a bottom sheet', () => {
  function stubSheet(viewport: { height: number; offsetTop: number } | null) {
    vi.stubGlobal('matchMedia', (query: string) => ({
      matches: query === SHEET_QUERY,
      media: query,
      addEventListener: () => {},
      removeEventListener: () => {},
    }));
    vi.stubGlobal('innerHeight', 800);
    if (viewport === null) {
      vi.stubGlobal('visualViewport', undefined);
      return undefined;
    }
    const target = Object.assign(new EventTarget(), viewport);
    vi.stubGlobal('visualViewport', target);
    return target;
  }

  it('sits above the on-screen keyboard, follows the visible area and takes the focus itself', () => {
    const viewport = stubSheet({ height: 500, offsetTop: 0 })!;
    const { dialog } = renderEditor({ initialTitle: 'Pay rent' });
    expect(dialog).toHaveFocus();
    expect(dialog.style.bottom).toBe('300px');
    expect(dialog.style.maxHeight).toBe('min(92dvh, 500px)');
    act(() => {
      Object.assign(viewport, { height: 450, offsetTop: 30 });
      viewport.dispatchEvent(new Event('scroll'));
    });
    expect(dialog.style.bottom).toBe('320px');
    expect(dialog.style.maxHeight).toBe('min(92dvh, 450px)');
  });

  it('uses the whole window height without a visual viewport', () => {
    stubSheet(null);
    const { dialog } = renderEditor({ task: open });
    expect(dialog.style.bottom).toBe('0px');
    expect(dialog.style.maxHeight).toBe('min(92dvh, 800px)');
  });
});
