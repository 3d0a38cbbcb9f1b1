// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import type { Pass, WorkspaceDocument } from '@/domain';
import { crossed, done, Harness, task, workspace } from '@/domain/reducer.testkit';
import { hasFocusDraft } from '@/app/capture';
import { FocusPage } from '../FocusPage';
import { manualPolicy, renderListRoute } from '../list/list.testkit';

const now = new Date('2026-03-04T12:00:00.000Z');
const at = now.toISOString();
const id = (n: number) => `11111111-0000-4000-8000-${String(n).padStart(12, '0')}`;
const writtenToday = { createdAt: '2026-03-04T09:00:00.000Z', firstWritten: '2026-03-04T09:00:00.000Z' };
const writtenMonday = { createdAt: '2026-03-02T09:00:00.000Z', firstWritten: '2026-03-02T09:00:00.000Z' };

const rent = task(id(1), 'Pay rent', 1, writtenMonday);
const mum = task(id(2), 'Call mum', 2, writtenToday);
const milk = crossed(id(3), 'Buy milk', 3, 'a3', '2026-03-03T10:00:00.000Z', writtenMonday);

function focusPass(dots: string[], extra: Partial<Pass> = {}): Pass {
  return {
    id: 'p1',
    phase: 'focus',
    kind: 'pass',
    candidates: dots,
    cursor: dots.length,
    dots,
    activeIndex: dots.length - 1,
    autoSelectFirstTask: false,
    startedAt: '2026-03-04T11:59:40.000Z',
    elapsedSeconds: 0,
    focusStartedAt: '2026-03-04T11:59:40.000Z',
    crossedTaskId: null,
    startKind: 'manual',
    policy: manualPolicy,
    ...extra,
  } as Pass;
}

/** The document after crossing the focused task of a pass in focus. */
function crossedDoc(doc: WorkspaceDocument, taskId: string): WorkspaceDocument {
  return new Harness().run(doc, { kind: 'cross', taskId }, at);
}

const renderFocus = (doc: WorkspaceDocument) => renderListRoute(() => <FocusPage />, doc, { now });

beforeEach(() => {
  Element.prototype.scrollIntoView = vi.fn();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  delete (window as { quorvDesktop?: unknown }).quorvDesktop;
});

describe('the start view', () => {
  it('offers to start when tasks are open', async () => {
    const { user, control } = renderFocus(workspace([rent, milk]));
    expect(await screen.findByRole('heading', { name: 'A clear stack. A fresh start.' })).toBeInTheDocument();
    expect(screen.getByText('Choose a task, then focus on it.')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Start working' }));
    expect(control.actions).toEqual([{ kind: 'start' }]);
  });

  it('with nothing open offers "Add a task" and no start button', async () => {
    renderFocus(workspace([milk]));
    expect(await screen.findByRole('link', { name: 'Add a task' })).toHaveAttribute('href', '/list');
    expect(screen.queryByRole('button', { name: 'Start working' })).toBeNull();
    expect(screen.getByText('Add a task to your list to begin your next focus session.')).toBeInTheDocument();
  });

  it("shows the last finished pass's counts, hiding a zero", async () => {
    const crossedInPass = task(id(4), 'Tidy desk', 4, {
      ...writtenMonday,
      attempts: [{ ...done('a4', '2026-03-04T10:00:00.000Z', 'Tidy desk', 'old'), outcome: 'continued' }],
    });
    const history = [
      { id: 'old', startedAt: '2026-03-04T09:00:00.000Z', finishedAt: '2026-03-04T10:30:00.000Z', candidateIds: [] },
    ];
    renderFocus(workspace([rent, crossedInPass], { passHistory: history }));
    const stats = await screen.findByText('crossed off');
    expect(stats.parentElement).toHaveTextContent('1');
    expect(screen.queryByText('done')).toBeNull();
  });
});

describe('while the pass is choosing', () => {
  it('shows the reel for the candidate and sends its answer for that task', async () => {
    const pass = focusPass([], { phase: 'choosing', candidates: [rent.id, mum.id], cursor: 0, activeIndex: -1 });
    const { user, control } = renderFocus(workspace([rent, mum], { pass, pickDelayMs: 0 }));
    const section = await screen.findByRole('region', { name: 'Task selection' });
    expect(within(section).getAllByText('Pay rent').length).toBeGreaterThan(0);
    expect(screen.queryByRole('heading', { name: 'A clear stack. A fresh start.' })).toBeNull();
    await user.click(screen.getByRole('button', { name: /Pick it/ }));
    await waitFor(() => expect(control.actions).toEqual([{ kind: 'dot', taskId: rent.id }]));
  });
});

describe('the focus view', () => {
  it('shows the focused task with its age and the prompt for an empty note', async () => {
    renderFocus(workspace([rent, mum], { pass: focusPass([rent.id]) }));
    expect(await screen.findByRole('heading', { level: 1, name: 'Pay rent' })).toBeInTheDocument();
    expect(screen.getByText(/On the list 2D · First written Mar 2/)).toBeInTheDocument();
    expect(screen.getByText('A small step is enough for now.')).toBeInTheDocument();
    expect(screen.getByRole('link', { name: 'Back to list' })).toHaveAttribute('href', '/list');
  });

  it.each([
    ['a pass, whose picks include the focused task', focusPass([rent.id]), false],
    ['a queue with untouched tasks', focusPass([rent.id], { kind: 'queue', queue: [], untouched: [mum.id] }), false],
    ['a queue with none untouched', focusPass([rent.id], { kind: 'queue', queue: [], untouched: [] }), true],
  ])('"End session" with %s: %s', async (_, pass, shown) => {
    renderFocus(workspace([rent, mum], { pass }));
    await screen.findByRole('heading', { level: 1, name: 'Pay rent' });
    expect(Boolean(screen.queryByRole('button', { name: 'End session' }))).toBe(shown);
  });

  it('pauses a running timer', async () => {
    const { user, control } = renderFocus(workspace([rent], { pass: focusPass([rent.id]) }));
    await screen.findByRole('heading', { level: 1, name: 'Pay rent' });
    await user.click(screen.getByRole('button', { name: /pause/i }));
    expect(control.actions).toEqual([{ kind: 'pause', taskId: rent.id }]);
  });
});

describe('answering a crossing', () => {
  it('captions a first crossing on the day the task was written', async () => {
    renderFocus(crossedDoc(workspace([mum], { pass: focusPass([mum.id]) }), mum.id));
    expect(await screen.findByText('Started · <1 min · +1 this week')).toBeInTheDocument();
  });

  it('keeps "More to do" unavailable while the next step is blank', async () => {
    const { user, control } = renderFocus(crossedDoc(workspace([mum], { pass: focusPass([mum.id]) }), mum.id));
    const field = await screen.findByRole('textbox', { name: 'Continuation task title' });
    expect(field).toHaveValue('Call mum');
    await user.clear(field);
    expect(screen.getByRole('button', { name: /More to do/ })).toBeDisabled();
    await user.type(field, '{Enter}');
    // The shortcut is read away from the field, where "c" would be typed.
    await user.click(document.body);
    await user.keyboard('c');
    expect(control.actions).toEqual([]);
  });

  it.each([
    ['written today: no totals view', mum, false],
    ['written two days ago: the totals view', rent, true],
  ])('Done on a task %s', async (_, t, totals) => {
    const { user, control } = renderFocus(crossedDoc(workspace([t], { pass: focusPass([t.id]) }), t.id));
    await user.click(await screen.findByRole('button', { name: 'Add a follow-up…' }));
    const editor = screen.getByRole('group', { name: 'Follow-up tasks' });
    await user.type(within(editor).getByRole('textbox', { name: 'Task 1' }), 'Call bank');
    await user.click(screen.getByRole('button', { name: /^Done/ }));
    await waitFor(() => expect(control.actions.at(-1)?.kind).toBe('advance'));
    expect(control.actions.at(-1)).toMatchObject({ kind: 'advance', taskId: t.id, drafts: [{ title: 'Call bank' }] });
    if (totals) {
      const view = await screen.findByRole('status');
      expect(within(view).getByText(t.title)).toBeInTheDocument();
    } else {
      expect(await screen.findByRole('heading', { name: 'A clear stack. A fresh start.' })).toBeInTheDocument();
    }
  });

  it('a queue of one: the task comes back under its new title and the next answer keeps it', async () => {
    const solo = task(id(5), 'Solo', 5, writtenToday);
    const started = new Harness().run(workspace([solo]), { kind: 'start' }, at);
    expect(started.pass).toMatchObject({ kind: 'queue', phase: 'focus' });
    const { user, control } = renderFocus(crossedDoc(started, solo.id));
    const field = await screen.findByRole('textbox', { name: 'Continuation task title' });
    await user.clear(field);
    await user.type(field, 'Solo 2');
    await user.click(screen.getByRole('button', { name: /More to do/ }));
    expect(await screen.findByRole('heading', { level: 1, name: 'Solo 2' })).toBeInTheDocument();

    const slider = screen.getByRole('slider', { name: 'Slide to cross off task' });
    fireEvent.change(slider, { target: { value: '100' } });
    fireEvent.keyUp(slider, { key: 'End' });
    const again = await screen.findByRole('textbox', { name: 'Continuation task title' });
    expect(again).toHaveValue('Solo 2');
    await user.click(screen.getByRole('button', { name: /More to do/ }));
    await waitFor(() => expect(control.actions.at(-1)).toMatchObject({ kind: 'advance', continueTitle: 'Solo 2' }));
    expect(control.current().tasks.find((t) => t.id === solo.id)?.title).toBe('Solo 2');
  });

  it('crossing off leaves no slider bounce redrawing the page behind the crossed view', async () => {
    const frames = new Map<number, FrameRequestCallback>();
    let next = 0;
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((callback) => {
      frames.set(++next, callback);
      return next;
    });
    vi.spyOn(window, 'cancelAnimationFrame').mockImplementation((handle) => void frames.delete(handle));
    const flush = () =>
      act(() => {
        const due = [...frames.values()];
        frames.clear();
        due.forEach((callback) => callback(performance.now()));
      });
    renderFocus(workspace([rent, mum], { pass: focusPass([rent.id, mum.id]) }));
    const slider = await screen.findByRole('slider', { name: 'Slide to cross off task' });
    fireEvent.change(slider, { target: { value: '100' } });
    fireEvent.keyUp(slider, { key: 'End' });
    await screen.findByRole('textbox', { name: 'Continuation task title' });
    for (let i = 0; i < 3; i++) flush();
    expect(frames.size).toBe(0);
  });

  it('keeps the draft when the answer fails', async () => {
    const { user, control } = renderFocus(crossedDoc(workspace([mum], { pass: focusPass([mum.id]) }), mum.id));
    const field = await screen.findByRole('textbox', { name: 'Continuation task title' });
    await user.clear(field);
    await user.type(field, 'Call mum back');
    control.failWith = 'The crossed task changed';
    await user.click(screen.getByRole('button', { name: /More to do/ }));
    expect(await screen.findByTestId('provider-error')).toHaveTextContent('The crossed task changed');
    expect(field).toHaveValue('Call mum back');
    expect(control.actions.at(-1)).toMatchObject({ kind: 'advance', continueTitle: 'Call mum back' });
  });
});

describe('where keyboard focus lands', () => {
  const active = () => document.activeElement;

  it('after the last "Not now": on the title of the task to work on', async () => {
    const pass = focusPass([rent.id], { phase: 'choosing', candidates: [rent.id, mum.id], cursor: 1 });
    const { user } = renderFocus(workspace([rent, mum], { pass, pickDelayMs: 0 }));
    await user.click(await screen.findByRole('button', { name: 'Not now' }));
    const title = await screen.findByRole('heading', { level: 1, name: 'Pay rent' });
    await waitFor(() => expect(active()).toBe(title));
  });

  it('after crossing off with the keyboard: on the follow-ups heading; after "More to do": on the title', async () => {
    const solo = task(id(5), 'Solo', 5, writtenToday);
    const { user } = renderFocus(new Harness().run(workspace([solo]), { kind: 'start' }, at));
    const slider = await screen.findByRole('slider', { name: 'Slide to cross off task' });
    slider.focus();
    fireEvent.change(slider, { target: { value: '100' } });
    fireEvent.keyUp(slider, { key: 'End' });
    const heading = await screen.findByRole('heading', { level: 2, name: 'Follow-ups' });
    await waitFor(() => expect(active()).toBe(heading));

    await user.click(screen.getByRole('button', { name: /More to do/ }));
    const title = await screen.findByRole('heading', { level: 1, name: 'Solo' });
    await waitFor(() => expect(active()).toBe(title));
  });

  it('after "Done": on the totals view, then on what comes after it', async () => {
    const { user } = renderFocus(crossedDoc(workspace([rent, mum], { pass: focusPass([mum.id, rent.id]) }), rent.id));
    await user.click(await screen.findByRole('button', { name: /^Done/ }));
    const totals = await screen.findByRole('button', { name: /Pay rent/ });
    await waitFor(() => expect(active()).toBe(totals));
    await user.keyboard('{Enter}');
    const title = await screen.findByRole('heading', { level: 1, name: 'Call mum' });
    await waitFor(() => expect(active()).toBe(title));
  });

  it('after "Done" on the last task: on the start view\'s heading', async () => {
    const { user } = renderFocus(crossedDoc(workspace([mum], { pass: focusPass([mum.id]) }), mum.id));
    await user.click(await screen.findByRole('button', { name: /^Done/ }));
    const heading = await screen.findByRole('heading', { name: 'A clear stack. A fresh start.' });
    await waitFor(() => expect(active()).toBe(heading));
  });
});

describe('the draft record for the mini-focus panel', () => {
  it('holds the crossed task while follow-ups are typed and lets go on unmount', async () => {
    const doc = crossedDoc(workspace([mum], { pass: focusPass([mum.id]) }), mum.id);
    const { user } = renderFocus(doc);
    await user.click(await screen.findByRole('button', { name: 'Add a follow-up…' }));
    expect(hasFocusDraft('p1', mum.id)).toBe(false);
    await user.type(
      within(screen.getByRole('group', { name: 'Follow-up tasks' })).getByRole('textbox', { name: 'Task 1' }),
      'Call bank',
    );
    await waitFor(() => expect(hasFocusDraft('p1', mum.id)).toBe(true));
    cleanup();
    expect(hasFocusDraft('p1', mum.id)).toBe(false);
  });
});

describe('the tiny step guidance', () => {
  it('lists the examples and hands the task to the schedule editor when it cannot be done now', async () => {
    const { user } = renderFocus(workspace([rent], { pass: focusPass([rent.id]) }));
    await user.click(await screen.findByRole('button', { name: "I don't want to do this" }));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByRole('heading', { name: /Don't do the task\./ })).toHaveFocus();
    const examples = within(dialog).getByLabelText('Tiny step examples');
    expect(Array.from(examples.querySelectorAll('dt')).map((dt) => dt.textContent)).toEqual([
      'Tidy the desk',
      'Ask Brenik for screenshots',
      'Draft case study outline',
      'Finish a project',
      'Go for a run',
      'Do the taxes',
    ]);
    await user.click(within(dialog).getByRole('button', { name: 'Can’t do it now' }));
    const editor = await screen.findByRole('dialog');
    await waitFor(() =>
      expect(within(editor).getByRole('textbox', { name: 'Scheduled task title' })).toHaveValue('Pay rent'),
    );
  });

  it('"Okay, one tiny step" closes it', async () => {
    const { user } = renderFocus(workspace([rent], { pass: focusPass([rent.id]) }));
    await user.click(await screen.findByRole('button', { name: "I don't want to do this" }));
    await user.click(await screen.findByRole('button', { name: 'Okay, one tiny step' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });
});

describe('mini focus', () => {
  it('shows an alert when it cannot open, and clears it on the next attempt', async () => {
    const openMiniFocus = vi.fn().mockRejectedValueOnce(new Error('no panel')).mockResolvedValueOnce(null);
    (window as { quorvDesktop?: unknown }).quorvDesktop = { openMiniFocus };
    const { user } = renderFocus(workspace([rent]));
    await user.click(await screen.findByRole('button', { name: 'Open mini focus' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Could not open mini focus. Try again.');
    await user.click(screen.getByRole('button', { name: 'Open mini focus' }));
    await waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
    expect(openMiniFocus).toHaveBeenCalledTimes(2);
  });

  it('is not offered outside the desktop app', async () => {
    renderFocus(workspace([rent]));
    await screen.findByRole('heading', { level: 1 });
    expect(screen.queryByRole('button', { name: 'Open mini focus' })).toBeNull();
  });
});
