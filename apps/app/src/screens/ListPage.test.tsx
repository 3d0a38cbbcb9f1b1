// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import type { Attempt, Pass, Task, WorkspaceDocument } from '@/domain';
import { crossed, task, workspace } from '@/domain/reducer.testkit';
import { ListPage } from './ListPage';
import { manualPolicy, renderListRoute } from './list/list.testkit';
import { SHOW_CROSSED_OFF_KEY } from './list/preferences';

const now = new Date('2026-03-04T12:00:00.000Z'); // a Wednesday
// Apart from the ids the reducer harness hands out to new tasks.
const id = (n: number) => `11111111-0000-4000-8000-${String(n).padStart(12, '0')}`;
const onMonday = { createdAt: '2026-03-02T09:00:00.000Z', firstWritten: '2026-03-02T09:00:00.000Z' };
const onTuesday = { createdAt: '2026-03-03T09:00:00.000Z', firstWritten: '2026-03-03T09:00:00.000Z' };

const open1 = task(id(1), 'Call mum', 1, onMonday);
const open2 = task(id(2), 'Pay rent', 2, onTuesday);
const open3 = task(id(3), 'Fix bike', 3, onTuesday);
const doneTue = crossed(id(4), 'Buy milk', 4, 'a4', '2026-03-03T10:00:00.000Z', onTuesday);

function renderList(doc: WorkspaceDocument, compose?: { draft?: string }) {
  return renderListRoute(() => <ListPage />, doc, { now, ...(compose ? { compose } : {}) });
}

const rowTitles = () =>
  Array.from(document.querySelectorAll<HTMLElement>('li[data-task-id]'))
    .filter((row) => !row.classList.contains('hidden'))
    // The title button is named by the title alone; the cross handle's name says what it does.
    .map((row) =>
      Array.from(row.querySelectorAll('button'))
        .map((button) => button.getAttribute('aria-label'))
        .find((label) => label && !label.startsWith('Cross off')),
    );

const separators = () =>
  Array.from(document.querySelectorAll('time'))
    .filter((time) => !time.closest('.hidden'))
    .map((time) => [time.getAttribute('datetime'), time.textContent]);

function choosingPass(extra: Partial<Pass> = {}): Pass {
  return {
    id: 'p1',
    phase: 'choosing',
    kind: 'pass',
    candidates: [open1.id, open2.id, open3.id],
    cursor: 1,
    dots: [],
    activeIndex: -1,
    startedAt: '2026-03-04T11:00:00.000Z',
    elapsedSeconds: 0,
    focusStartedAt: null,
    crossedTaskId: null,
    startKind: 'manual',
    policy: manualPolicy,
    ...extra,
  } as Pass;
}

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(window, 'scrollBy').mockImplementation(() => {});
  vi.spyOn(window, 'scrollTo').mockImplementation(() => {});
  // Not in jsdom; the follow-ups save scrolls the new row into view.
  Element.prototype.scrollIntoView = vi.fn();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('the week list', () => {
  it('shows the rows in list order under a separator for each day', async () => {
    renderList(workspace([open1, open2, open3, doneTue]));
    await screen.findByRole('heading', { level: 1, name: 'This week’s list' });
    expect(rowTitles()).toEqual(['Call mum', 'Pay rent', 'Fix bike', 'Buy milk']);
    expect(separators()).toEqual([
      ['2026-03-02', 'MON, MAR 2'],
      ['2026-03-03', 'YESTERDAY'],
    ]);
  });

  it('hides crossed-off rows with the toggle, remembers it, and drops a day left with none', async () => {
    const { user } = renderList(workspace([open1, doneTue]));
    const toggle = await screen.findByRole('button', { name: 'Hide crossed off' });
    expect(toggle).toHaveAttribute('aria-pressed', 'true');
    expect(separators().map(([day]) => day)).toEqual(['2026-03-02', '2026-03-03']);

    await user.click(toggle);
    expect(rowTitles()).toEqual(['Call mum']);
    expect(separators().map(([day]) => day)).toEqual(['2026-03-02']);
    expect(screen.getByRole('button', { name: 'Show crossed off' })).toHaveAttribute('aria-pressed', 'false');
    expect(localStorage.getItem(SHOW_CROSSED_OFF_KEY)).toBe('false');
  });

  it('announces each shown row with its place among the shown rows, hidden ones left uncounted', async () => {
    const doneMon = crossed(id(5), 'Post letter', 2, 'a5', '2026-03-02T10:00:00.000Z', onMonday);
    const later = [task(id(2), 'Pay rent', 3, onTuesday), task(id(3), 'Fix bike', 4, onTuesday)];
    const { user } = renderList(workspace([open1, doneMon, ...later]));
    const places = () =>
      Array.from(document.querySelectorAll<HTMLElement>('li[data-task-id]')).map((row) => [
        row.getAttribute('aria-posinset'),
        row.getAttribute('aria-setsize'),
      ]);
    await waitFor(() =>
      expect(places()).toEqual([
        ['1', '4'],
        ['2', '4'],
        ['3', '4'],
        ['4', '4'],
      ]),
    );

    await user.click(screen.getByRole('button', { name: 'Hide crossed off' }));
    await waitFor(() =>
      expect(places()).toEqual([
        ['1', '3'],
        [null, null],
        ['2', '3'],
        ['3', '3'],
      ]),
    );
  });

  it.each([
    ['false', ['Call mum']],
    ['true', ['Call mum', 'Buy milk']],
    ['nonsense', ['Call mum', 'Buy milk']],
  ])('a stored preference of %j shows %j', async (stored, titles) => {
    localStorage.setItem(SHOW_CROSSED_OFF_KEY, stored);
    renderList(workspace([open1, doneTue]));
    await screen.findByRole('heading', { level: 1 });
    expect(rowTitles()).toEqual(titles);
  });

  it('says so when every task is crossed off and those are hidden', async () => {
    localStorage.setItem(SHOW_CROSSED_OFF_KEY, 'false');
    renderList(workspace([doneTue]));
    expect(await screen.findByText('All tasks are crossed off.')).toBeInTheDocument();
    expect(screen.queryByText('A little space to begin.')).toBeNull();
  });

  it('offers a place to begin when the week list is empty', async () => {
    renderList(workspace([]));
    expect(await screen.findByRole('heading', { name: 'A little space to begin.' })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /crossed off/ })).toBeNull();
    expect(
      screen.getByRole('link', { name: 'Schedule or repeat tasks: rent, bills, a monthly review' }),
    ).toBeInTheDocument();
  });

  it('shows an earlier attempt as a faded row, or not at all when earlier attempts are hidden', async () => {
    const continued: Attempt = {
      id: 'a9',
      at: '2026-03-03T10:00:00.000Z',
      passId: null,
      outcome: 'continued',
      title: 'Draft letter',
      position: 0.5,
    };
    const follow: Task = task(id(9), 'Send letter', 5, { ...onMonday, attempts: [continued] });
    localStorage.setItem('quorvanel.hideEarlierAttempts', 'false');
    renderList(workspace([open1, follow]));
    await screen.findByRole('heading', { level: 1 });
    expect(rowTitles()).toEqual(['Draft letter', 'Call mum', 'Send letter']);
    expect(screen.getByText('Continued below')).toBeInTheDocument();

    localStorage.setItem('quorvanel.hideEarlierAttempts', 'true');
    fireEvent(window, new StorageEvent('storage', { key: 'quorvanel.hideEarlierAttempts', newValue: 'true' }));
    await waitFor(() => expect(rowTitles()).toEqual(['Call mum', 'Send letter']));
  });

  it('counts the active schedules in the link to the coming-up screen', async () => {
    const rule = { frequency: 'once' as const, interval: 1, firstDate: '2026-03-20' };
    const schedule = (sid: string, state: 'active' | 'deleted') => ({
      id: sid,
      arrivalPosition: 'end' as const,
      title: sid,
      rule,
      nextDate: rule.firstDate,
      version: 1,
      occurrence: 0,
      state,
      heldTask: null,
      currentTaskId: null,
    });
    const { user, router } = renderList(
      workspace([open1], {
        schedules: [schedule('s1', 'active'), schedule('s2', 'active'), schedule('s3', 'deleted')],
      }),
    );
    await user.click(await screen.findByRole('link', { name: '2 scheduled' }));
    await waitFor(() => expect(router.state.location.pathname).toBe('/coming-up'));
  });
});

describe('the schedule editor', () => {
  it('opens from "Add later" with the composer text, which a save clears', async () => {
    const { user, control } = renderList(workspace([open1]));
    const input = await screen.findByRole('textbox', { name: 'Add a task to the list' });
    await user.type(input, 'Renew passport');
    await user.click(screen.getByRole('button', { name: 'Add later' }));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByRole('textbox', { name: 'Scheduled task title' })).toHaveValue('Renew passport');
    await user.click(dialog.querySelector('button[type="submit"]') as HTMLButtonElement);
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(control.actions.map((a) => a.kind)).toEqual(['schedule-save']);
    expect(input).toHaveValue('');
  });

  it('opens for a row from "Not now" in its details', async () => {
    const { user } = renderList(workspace([open1]));
    await user.click(await screen.findByRole('button', { name: 'Call mum' }));
    await user.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'Not now' }));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByRole('textbox', { name: 'Scheduled task title' })).toHaveValue('Call mum');
  });
});

describe('starting and ending a pass', () => {
  it('starts a pass and shows the candidate in place of the list', async () => {
    const { user, control } = renderList(workspace([open1, open2, open3]));
    expect(await screen.findByText('3 open · one at a time')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Start working' }));
    expect(control.actions).toEqual([{ kind: 'start' }]);
    await waitFor(() => expect(control.current().pass?.phase).toBe('choosing'));
    expect(screen.queryByRole('region', { name: 'Task list' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Start working' })).toBeNull();
    // The header toggle gives way while choosing.
    expect(screen.queryByRole('button', { name: /crossed off/ })).toBeNull();
  });

  it('cannot start with nothing open', async () => {
    renderList(workspace([doneTue]));
    expect(await screen.findByText('Nothing open yet')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Start working' })).toBeDisabled();
  });

  it('goes to the focus screen when a long press picks the only task', async () => {
    const { control, router } = renderList(workspace([open1]));
    const row = (await screen.findByRole('button', { name: 'Call mum' })).closest('li') as HTMLElement;
    vi.useFakeTimers();
    try {
      fireEvent.pointerDown(row, { pointerId: 1, button: 0, isPrimary: true, clientX: 5, clientY: 5 });
      act(() => vi.advanceTimersByTime(500));
    } finally {
      vi.useRealTimers();
    }
    expect(control.picks).toEqual([open1.id]);
    await waitFor(() => expect(router.state.location.pathname).toBe('/focus'));
  });

  it.each([
    ['a pass with no picks left', choosingPass(), true],
    ['a queue pass with untouched tasks', choosingPass({ kind: 'queue', queue: [], untouched: [open1.id] }), false],
  ])('"End session" while choosing with %s', async (_, pass, shown) => {
    renderList(workspace([open1, open2, open3], { pass }));
    await screen.findByRole('heading', { level: 1 });
    expect(Boolean(screen.queryByRole('button', { name: 'End session' }))).toBe(shown);
  });

  it('ends the session and leaves the composer', async () => {
    const { user, control } = renderList(workspace([open1, open2, open3], { pass: choosingPass() }));
    await user.click(await screen.findByRole('textbox', { name: 'Add a task to the list' }));
    await user.click(screen.getByRole('button', { name: 'End session' }));
    await waitFor(() => expect(control.current().pass?.phase ?? 'done').toBe('done'));
    expect(control.actions).toEqual([{ kind: 'cancel' }]);
    expect(screen.getByRole('region', { name: 'Task list' })).toBeInTheDocument();
  });

  it('offers "Resume focus" while focusing', async () => {
    const focus = choosingPass({ phase: 'focus', dots: [open1.id], activeIndex: 0 });
    renderList(workspace([open1, open2], { pass: focus }));
    expect(await screen.findByRole('link', { name: 'Resume focus' })).toHaveAttribute('href', '/focus');
    expect(screen.queryByRole('button', { name: 'Start working' })).toBeNull();
  });
});

describe('picking onboarding', () => {
  const settings = (requireFirst: boolean, workFrom: 'beginning' | 'end') => ({
    ...choosingPass().policy,
    requireFirst,
    workFrom,
  });

  it.each([
    [[open1], true, 'end', 'Select Start working to see your starting point.', 'your last pick'],
    [[open1], false, 'beginning', 'Select Start working to choose each task.', 'your first pick'],
    [[], true, 'end', 'With one task, you’ll go straight into focus.', undefined],
    [[], false, 'beginning', 'Add your first task below, then select Start working to choose whether', undefined],
  ] as const)('with %j open, requireFirst %s, from the %s', async (tasks, requireFirst, workFrom, start, which) => {
    renderList(workspace([...tasks], { focusSettings: settings(requireFirst, workFrom) }));
    const card = await screen.findByRole('region', { name: 'Picking onboarding' });
    expect(within(card).getByText('Next step · Pick your first task')).toBeInTheDocument();
    const text = within(card).getByText(/Start working/).textContent ?? '';
    expect(text).toContain(start);
    if (which) expect(text).toContain(which);
  });

  it.each([
    ['a task has an attempt', workspace([open1, doneTue])],
    [
      'a pass was recorded',
      workspace([open1], { passHistory: [{ id: 'old' } as WorkspaceDocument['passHistory'][number]] }),
    ],
  ])('is gone once %s', async (_, doc) => {
    renderList(doc);
    await screen.findByRole('heading', { level: 1 });
    expect(screen.queryByRole('region', { name: 'Picking onboarding' })).toBeNull();
  });
});

// jsdom does no layout; the note editor measures ranges when it scrolls the caret into view.
if (!('getClientRects' in Range.prototype)) {
  Object.assign(Range.prototype, { getClientRects: () => [], getBoundingClientRect: () => new DOMRect() });
}

describe('the composer', () => {
  it('adds the typed task at the end and stays ready for the next one', async () => {
    const { user, control } = renderList(workspace([open1]));
    const input = await screen.findByRole('textbox', { name: 'Add a task to the list' });
    await user.click(input);
    await user.type(input, '  Water plants {Enter}');
    await waitFor(() => expect(control.current().tasks.map((t) => t.title)).toEqual(['Call mum', 'Water plants']));
    expect(control.actions).toEqual([{ kind: 'capture', drafts: [{ title: '  Water plants ', note: '' }] }]);
    await waitFor(() => expect(input).toHaveValue(''));
    expect(input).toHaveFocus();
    expect(rowTitles()).toEqual(['Call mum', 'Water plants']);
  });

  it('ignores blank text', async () => {
    const { user, control } = renderList(workspace([open1]));
    const input = await screen.findByRole('textbox', { name: 'Add a task to the list' });
    await user.type(input, '   {Enter}');
    expect(screen.getByRole('button', { name: 'Save new task' })).toBeDisabled();
    expect(control.actions).toEqual([]);
  });

  it('keeps the text when the capture fails', async () => {
    const { user, control } = renderList(workspace([open1]));
    control.failWith = 'Could not save on this device';
    const input = await screen.findByRole('textbox', { name: 'Add a task to the list' });
    await user.type(input, 'Water plants{Enter}');
    expect(await screen.findByTestId('provider-error')).toHaveTextContent('Could not save on this device');
    expect(input).toHaveValue('Water plants');
  });

  it('sends one capture when Enter is pressed again while the first still runs', async () => {
    const { user, control } = renderList(workspace([open1]));
    let release = () => {};
    control.hold = new Promise<void>((resolve) => (release = resolve));
    const input = await screen.findByRole('textbox', { name: 'Add a task to the list' });
    await user.type(input, 'Water plants{Enter}');
    await user.keyboard('{Enter}');
    fireEvent.submit(input.closest('form') as HTMLFormElement);
    release();
    control.hold = undefined;
    await waitFor(() => expect(input).toHaveValue(''));
    expect(control.actions).toHaveLength(1);
  });

  it('keeps what is typed during a slow capture and saves each Enter after the one before', async () => {
    const { user, control } = renderList(workspace([open1]));
    let release = () => {};
    control.hold = new Promise<void>((resolve) => (release = resolve));
    const input = await screen.findByRole('textbox', { name: 'Add a task to the list' });
    await user.type(input, 'Papa quebec romeo{Enter}Sierra tango uniform{Enter}Victor');
    expect(input).toHaveValue('Victor');
    // The second capture waits for the first: only one was handed to the store so far.
    expect(control.actions).toHaveLength(1);
    control.hold = undefined;
    release();
    await waitFor(() =>
      expect(control.current().tasks.map((t) => t.title)).toEqual([
        'Call mum',
        'Papa quebec romeo',
        'Sierra tango uniform',
      ]),
    );
    expect(input).toHaveValue('Victor');
  });

  it('counts tasks added while choosing instead of scrolling the list', async () => {
    const { user } = renderList(workspace([open1, open2, open3], { pass: choosingPass() }));
    const input = await screen.findByRole('textbox', { name: 'Add a task to the list' });
    await user.type(input, 'Water plants{Enter}');
    expect(await screen.findByText('1 task added to this pass')).toBeInTheDocument();
    await user.type(input, 'Buy stamps{Enter}');
    expect(await screen.findByText('2 tasks added to this pass')).toBeInTheDocument();
  });

  it('marks the page as composing while the composer holds focus', async () => {
    const { user } = renderList(workspace([open1]));
    const input = await screen.findByRole('textbox', { name: 'Add a task to the list' });
    const page = document.querySelector('[data-page="ListPage"]');
    await user.click(input);
    expect(page).toHaveClass('list-composing');
    await user.keyboard('{Escape}');
    expect(input).not.toHaveFocus();
    expect(page).not.toHaveClass('list-composing');
  });

  it('sends the note with the task and closes the note field', async () => {
    const { user, control } = renderList(workspace([open1]));
    const input = await screen.findByRole('textbox', { name: 'Add a task to the list' });
    await user.type(input, 'Water plants');
    const noteButton = screen.getByRole('button', { name: 'Add a note' });
    await user.click(noteButton);
    expect(noteButton).toHaveAttribute('aria-pressed', 'true');
    const note = await screen.findByRole('textbox', { name: 'Note for the new task' });
    await waitFor(() => expect(note).toHaveFocus());
    // jsdom sends no input events the editing toolkit reads: type through its own commands.
    const editor = (note as HTMLElement & { editor?: { commands: { insertContent: (text: string) => void } } }).editor;
    act(() => editor?.commands.insertContent('Only the ferns'));
    await user.keyboard('{Control>}{Enter}{/Control}');
    await waitFor(() => expect(control.actions).toHaveLength(1));
    expect(control.actions[0]).toEqual({
      kind: 'capture',
      drafts: [{ title: 'Water plants', note: 'Only the ferns' }],
    });
    await waitFor(() => expect(screen.queryByRole('textbox', { name: 'Note for the new task' })).toBeNull());
    expect(input).toHaveValue('');
    expect(control.current().tasks.at(-1)?.note).toBe('Only the ferns');
    // The next note opens empty, in the same editor.
    await user.click(noteButton);
    const next = await screen.findByRole('textbox', { name: 'Note for the new task' });
    expect(next).toBe(note);
    expect(next).not.toHaveTextContent('Only the ferns');
    await waitFor(() => expect(next).toHaveFocus());
  });

  it('gives the note the keys typed before its editor takes the focus', async () => {
    const { user, control } = renderList(workspace([open1]));
    const input = await screen.findByRole('textbox', { name: 'Add a task to the list' });
    await user.type(input, 'Water plants');
    // Keys right behind the click, while the focus is still in the title: the editor takes it a
    // frame later (much later on first use).
    fireEvent.click(screen.getByRole('button', { name: 'Add a note' }));
    expect(input).toHaveFocus();
    const reachedTitle = ['W', 'x', 'Backspace', 'h'].map((key) => fireEvent.keyDown(input, { key }));
    expect(reachedTitle).toEqual([false, false, false, false]);
    const note = await screen.findByRole('textbox', { name: 'Note for the new task' });
    await waitFor(() => expect(note).toHaveFocus());
    expect(note).toHaveTextContent('Wh');
    const editor = (note as HTMLElement & { editor?: { commands: { insertContent: (text: string) => void } } }).editor;
    act(() => editor?.commands.insertContent('ite'));
    await user.keyboard('{Control>}{Enter}{/Control}');
    await waitFor(() => expect(control.actions).toHaveLength(1));
    expect(control.actions[0]).toEqual({ kind: 'capture', drafts: [{ title: 'Water plants', note: 'White' }] });
    // With the note in hand, keys in the title are the title's again.
    expect(fireEvent.keyDown(input, { key: 'N' })).toBe(true);
  });

  it('takes the onboarding draft and focus when asked to compose on open', async () => {
    const { control } = renderList(workspace([open1]), { draft: 'Plan the trip' });
    const input = await screen.findByRole('textbox', { name: 'Add a task to the list' });
    await waitFor(() => expect(input).toHaveValue('Plan the trip'));
    expect(input).toHaveFocus();
    expect(control.onboarding).toEqual(['consumed']);
  });

  it('adds the lines typed into the picture of the list shown before it was live, and keeps the rest in the composer', async () => {
    // As the page's start script hands them over: once.
    let typed = { lines: ['Buy milk', 'Call the plumber'], draft: 'Oil the hin' };
    const take = () => {
      const taken = typed;
      typed = { lines: [], draft: '' };
      return taken;
    };
    window.quorvFirstFrame = { build: 'b', take };
    try {
      const { control } = renderList(workspace([open1]));
      const input = await screen.findByRole('textbox', { name: 'Add a task to the list' });
      await waitFor(() => expect(input).toHaveValue('Oil the hin'));
      expect(input).toHaveFocus();
      await waitFor(() => expect(control.actions).toHaveLength(1));
      expect(control.actions[0]).toEqual({
        kind: 'capture',
        drafts: [
          { title: 'Buy milk', note: '' },
          { title: 'Call the plumber', note: '' },
        ],
      });
    } finally {
      delete window.quorvFirstFrame;
    }
  });
});

describe('the "n" key', () => {
  it.each([
    ['n', {}, true],
    ['N', { shiftKey: true }, true],
    ['n', { metaKey: true }, false],
    ['n', { ctrlKey: true }, false],
    ['m', {}, false],
  ])('%s with %j focuses the composer: %s', async (key, modifiers, focuses) => {
    renderList(workspace([open1]));
    const input = await screen.findByRole('textbox', { name: 'Add a task to the list' });
    fireEvent.keyDown(document.body, { key, ...modifiers });
    expect(input === document.activeElement).toBe(focuses);
    expect(input).toHaveValue('');
  });

  it('does nothing while a dialog is open', async () => {
    renderList(workspace([open1]));
    const input = await screen.findByRole('textbox', { name: 'Add a task to the list' });
    const dialog = document.createElement('div');
    dialog.setAttribute('role', 'dialog');
    document.body.append(dialog);
    fireEvent.keyDown(document.body, { key: 'n' });
    dialog.remove();
    expect(input).not.toHaveFocus();
  });
});

describe('follow-ups under a crossed-off row', () => {
  it('adds a follow-up, tells how many, and undoes them from the notice', async () => {
    const { user, control } = renderList(workspace([open1, doneTue]));
    const title = await screen.findByRole('button', { name: 'Buy milk' });
    await user.click(title);
    expect(title).toHaveAttribute('aria-expanded', 'true');
    await user.type(screen.getByRole('textbox', { name: 'New follow-up' }), 'Buy bread');
    await user.click(screen.getByRole('button', { name: 'Save' }));

    const notice = await screen.findByRole('status');
    expect(notice).toHaveTextContent('1 follow-up added');
    expect(screen.queryByRole('form', { name: 'List follow-ups' })).toBeNull();
    await waitFor(() => expect(screen.getByRole('button', { name: 'Buy milk' })).toHaveFocus());
    expect(rowTitles()).toEqual(['Call mum', 'Buy milk', 'Buy bread']);
    expect(Element.prototype.scrollIntoView).toHaveBeenCalledWith({ block: 'center', behavior: 'instant' });

    await user.click(within(notice).getByRole('button', { name: 'Undo' }));
    await waitFor(() => expect(screen.queryByRole('status')).toBeNull());
    expect(control.actions.at(-1)).toMatchObject({ kind: 'undo' });
    expect(rowTitles()).toEqual(['Call mum', 'Buy milk']);
  });

  it('counts a continuation alone as one follow-up', async () => {
    const { user } = renderList(workspace([open1, doneTue]));
    await user.click(await screen.findByRole('button', { name: 'Buy milk' }));
    await user.click(screen.getByRole('button', { name: 'Not done yet' }));
    const field = screen.getByRole('textbox', { name: 'Continuation task title' });
    await user.clear(field);
    await user.type(field, 'Buy oat milk');
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(await screen.findByRole('status')).toHaveTextContent(/^1 follow-up added/);
  });

  it('keeps one editor open at a time', async () => {
    const doneMon = crossed(id(5), 'Post parcel', 5, 'a5', '2026-03-02T10:00:00.000Z', onMonday);
    const { user } = renderList(workspace([open1, doneTue, doneMon]));
    await user.click(await screen.findByRole('button', { name: 'Buy milk' }));
    await user.click(screen.getByRole('button', { name: 'Post parcel' }));
    expect(screen.getAllByRole('form', { name: 'List follow-ups' })).toHaveLength(1);
    expect(screen.getByRole('button', { name: 'Post parcel' })).toHaveAttribute('aria-expanded', 'true');
    expect(screen.getByRole('button', { name: 'Buy milk' })).toHaveAttribute('aria-expanded', 'false');
  });
});

describe('while choosing', () => {
  it('shows the reel and goes to focus once the last candidate is picked', async () => {
    const pass = choosingPass({ candidates: [open1.id, open2.id], cursor: 1, dots: [open1.id] });
    const { user, control, router } = renderList(workspace([open1, open2], { pass, pickDelayMs: 0 }));
    await user.click(await screen.findByRole('button', { name: /Pick it/ }));
    expect(control.actions[0]).toEqual({ kind: 'dot', taskId: open2.id });
    await waitFor(() => expect(router.state.location.pathname).toBe('/focus'));
  });

  it('stays on the list page while the scan goes on', async () => {
    const pass = choosingPass({ candidates: [open1.id, open2.id, open3.id], cursor: 1, dots: [open1.id] });
    const { user, control, router } = renderList(workspace([open1, open2, open3], { pass, pickDelayMs: 0 }));
    await user.click(await screen.findByRole('button', { name: /Not now/ }));
    await waitFor(() => expect(control.current().pass?.cursor).toBe(2));
    expect(control.actions).toEqual([{ kind: 'skip', taskId: open2.id }]);
    expect(router.state.location.pathname).toBe('/list');
  });
});

describe('on a narrow screen', () => {
  beforeEach(() => {
    // Every width query of the page answers as a phone would.
    vi.stubGlobal('matchMedia', (query: string) => ({
      matches: query.includes('max-width: 767px'),
      media: query,
      addEventListener: () => {},
      removeEventListener: () => {},
    }));
  });
  afterEach(() => vi.unstubAllGlobals());

  it('hides the start banner while composing and uses the short placeholder', async () => {
    const { user } = renderList(workspace([open1]));
    const input = await screen.findByRole('textbox', { name: 'Add a task to the list' });
    expect(input).toHaveAttribute('placeholder', 'Add to the end…');
    expect(screen.getByRole('button', { name: 'Start working' })).toBeInTheDocument();
    await user.click(input);
    expect(screen.queryByRole('button', { name: 'Start working' })).toBeNull();
  });

  it('offers "Resume focus" below the composer, not in the header, and only while not composing', async () => {
    const focus = choosingPass({ phase: 'focus', dots: [open1.id], activeIndex: 0 });
    const { user } = renderList(workspace([open1, open2], { pass: focus }));
    const link = await screen.findByRole('link', { name: 'Resume focus' });
    expect(link.closest('header')).toBeNull();
    expect(link.closest('[data-composer]')).not.toBeNull();
    await user.click(screen.getByRole('textbox', { name: 'Add a task to the list' }));
    expect(screen.queryByRole('link', { name: 'Resume focus' })).toBeNull();
  });

  it('names the icon-only "End session" button for screen readers', async () => {
    renderList(workspace([open1, open2, open3], { pass: choosingPass() }));
    const button = await screen.findByRole('button', { name: 'End session' });
    expect(button.querySelector('.sr-only')).toHaveTextContent('End session');
  });
});
