// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { CaptureContext, QuickAddSubmission, QuorvQuickAdd } from '../../desktop-contracts';
import { QuickAddView } from './QuickAddView';

if (!('getClientRects' in Range.prototype)) {
  Object.assign(Range.prototype, { getClientRects: () => [], getBoundingClientRect: () => new DOMRect() });
}

beforeAll(async () => {
  await import('../../ui/note/NoteEditor');
});

afterEach(() => cleanup());

// Wednesday 2026-03-04 in UTC.
const NOW = Date.parse('2026-03-04T12:00:00.000Z');
const HOME: CaptureContext = { workspaceId: 'guest', name: 'On this device', configured: true, timezone: 'UTC' };

/** A stand-in for the panel's bridge object that records what the view sends. */
function fakeBridge(context: CaptureContext | null | Error = HOME) {
  let push: ((value: CaptureContext | null) => void) | undefined;
  let show: (() => void) | undefined;
  const submits: QuickAddSubmission[] = [];
  let answer: () => Promise<null> = () => Promise.resolve(null);
  const bridge: QuorvQuickAdd = {
    getContext: vi.fn(() => (context instanceof Error ? Promise.reject(context) : Promise.resolve(context))),
    onContext: (listener) => {
      push = listener;
      return () => (push = undefined);
    },
    onShow: (listener) => {
      show = () => listener(null);
      return () => (show = undefined);
    },
    submit: vi.fn((value: QuickAddSubmission) => {
      submits.push(value);
      return answer();
    }),
    hide: vi.fn(),
    openMain: vi.fn(),
    fitHeight: vi.fn(),
  };
  return {
    bridge,
    submits,
    push: (value: CaptureContext | null) => act(() => push?.(value)),
    show: () => act(() => show?.()),
    answerWith: (next: () => Promise<null>) => (answer = next),
  };
}

async function renderView(context: CaptureContext | null | Error = HOME) {
  const fake = fakeBridge(context);
  render(<QuickAddView bridge={fake.bridge} now={() => NOW} />);
  const user = userEvent.setup();
  const field = screen.getByRole('textbox', { name: 'Task title' });
  if (context && !(context instanceof Error)) await screen.findByText(`End of list · ${context.name}`);
  return { ...fake, user, field };
}

const submitButton = () => screen.getByRole('button', { name: /^(Add task|Add \d|Saving)/ });

describe('QuickAddView', () => {
  it('saves two lines, one scheduled, with Enter and hides itself empty', async () => {
    const { user, field, submits, bridge } = await renderView();
    await user.type(field, 'Call mum fri{Shift>}{Enter}{/Shift}Milk');
    const previews = screen.getByRole('list', { name: 'Scheduled previews' });
    expect(within(previews).getByText('Call mum')).toBeInTheDocument();
    expect(within(previews).getByText('Lands 2026-03-06 · Once')).toBeInTheDocument();
    expect(submitButton()).toHaveTextContent('Add 1 · Later 1');
    expect(screen.getByRole('button', { name: 'Add a note' })).toBeDisabled();
    await user.keyboard('{Enter}');
    await waitFor(() => expect(bridge.hide).toHaveBeenCalledTimes(1));
    expect(submits).toEqual([
      {
        workspaceId: 'guest',
        entries: [
          { title: 'Call mum', rule: { frequency: 'once', interval: 1, firstDate: '2026-03-06' } },
          { title: 'Milk' },
        ],
      },
    ]);
    expect(field).toHaveValue('');
    expect(submitButton()).toHaveTextContent('Add task');
  });

  it('submits once for two Enters while the first save runs, and shows the saving state', async () => {
    const { user, field, bridge, answerWith } = await renderView();
    let finish: (value: null) => void = () => {};
    answerWith(() => new Promise((resolve) => (finish = resolve)));
    await user.type(field, 'Milk');
    // Both presses arrive before React renders again: the second finds the field already handed over.
    act(() => {
      fireEvent.keyDown(field, { key: 'Enter' });
      fireEvent.keyDown(field, { key: 'Enter' });
    });
    expect(field).toHaveValue('');
    await waitFor(() => expect(submitButton()).toHaveTextContent('Saving…'));
    expect(bridge.submit).toHaveBeenCalledTimes(1);
    expect(field).not.toHaveAttribute('readonly');
    await act(async () => finish(null));
    await waitFor(() => expect(bridge.hide).toHaveBeenCalled());
    expect(bridge.submit).toHaveBeenCalledTimes(1);
  });

  it('keeps what is typed while a save runs, saves it next, and stays up until it is saved', async () => {
    const { user, field, bridge, submits, answerWith } = await renderView();
    const pending: ((value: null) => void)[] = [];
    answerWith(() => new Promise((resolve) => pending.push(resolve)));
    await user.type(field, 'Milk{Enter}Eggs');
    expect(field).toHaveValue('Eggs');
    await user.keyboard('{Enter}Bread');
    expect(field).toHaveValue('Bread');
    // The second save waits for the first: one call to the shell at a time, in the order made.
    expect(submits).toHaveLength(1);
    await act(async () => pending.shift()!(null));
    await waitFor(() => expect(submits).toHaveLength(2));
    expect(bridge.hide).not.toHaveBeenCalled();
    await act(async () => pending.shift()!(null));
    expect(submits.map((submission) => ('entries' in submission ? submission.entries : []))).toEqual([
      [{ title: 'Milk' }],
      [{ title: 'Eggs' }],
    ]);
    expect(field).toHaveValue('Bread');
    expect(bridge.hide).not.toHaveBeenCalled();
  });

  it('keeps a failed save in view when new lines were typed meanwhile', async () => {
    const { user, field, answerWith } = await renderView();
    let fail: (reason: Error) => void = () => {};
    answerWith(() => new Promise((_, reject) => (fail = reject)));
    await user.type(field, 'Milk{Enter}Eggs');
    await act(async () => fail(new Error('Could not save this task.')));
    expect(await screen.findByText('Milk')).toBeInTheDocument();
    expect(screen.getByText('Not saved:')).toBeInTheDocument();
    expect(field).toHaveValue('Eggs');
  });

  it.each<[string, unknown, string]>([
    [
      'the message of an error object',
      new Error('Please wait for the current operation to finish.'),
      'Please wait for the current operation to finish.',
    ],
    ['its own sentence for anything else', 'nope', 'Could not save this task.'],
  ])('shows %s when the save fails and keeps the text', async (_case, failure, shown) => {
    const { user, field, bridge, answerWith } = await renderView();
    answerWith(() => Promise.reject(failure));
    await user.type(field, 'Milk{Enter}');
    expect(await screen.findByRole('alert')).toHaveTextContent(shown);
    expect(field).toHaveValue('Milk');
    expect(bridge.hide).not.toHaveBeenCalled();
    expect(submitButton()).toHaveTextContent('Add task');
  });

  it('does nothing without a context and offers to open the main window', async () => {
    const { user, field, bridge } = await renderView(null);
    expect(screen.getByText('Opening workspace…')).toBeInTheDocument();
    await user.type(field, 'Milk{Enter}');
    expect(bridge.submit).not.toHaveBeenCalled();
    expect(submitButton()).toBeDisabled();
    await user.click(screen.getByRole('button', { name: 'Open Quorvanel' }));
    expect(bridge.openMain).toHaveBeenCalled();
  });

  it('says the workspace cannot be opened when asking for the context fails', async () => {
    await renderView(new Error('gone'));
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'Could not open your workspace. Open Quorvanel to try again.',
    );
    expect(screen.getByText('Opening workspace…')).toBeInTheDocument();
  });

  it('asks to finish setup while the workspace is not configured', async () => {
    const { user, field, bridge } = await renderView({ ...HOME, configured: false });
    await user.type(field, 'Milk{Enter}');
    expect(bridge.submit).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'Open Quorvanel to finish setup' })).toBeInTheDocument();
  });

  it('holds a typed text when the workspace changes until the new destination is accepted', async () => {
    const { user, field, push, bridge } = await renderView();
    // A new context before anything is typed changes nothing.
    push({ ...HOME, workspaceId: 'account:1', name: 'Ada' });
    expect(screen.queryByRole('alert')).toBeNull();
    await user.type(field, 'Milk');
    push({ ...HOME, workspaceId: 'account:2', name: '' });
    expect(screen.getByRole('alert')).toHaveTextContent('Workspace changed. Save to the new workspace?');
    expect(submitButton()).toBeDisabled();
    await user.type(field, '{Enter}');
    expect(bridge.submit).not.toHaveBeenCalled();
    await user.click(screen.getByRole('button', { name: 'Use this destination' }));
    await user.type(field, '{Enter}');
    await waitFor(() =>
      expect(bridge.submit).toHaveBeenCalledWith({ workspaceId: 'account:2', entries: [{ title: 'Milk' }] }),
    );
  });

  it('keeps a previewed line as text until the line is edited', async () => {
    const { user, field } = await renderView();
    await user.type(field, 'Standup every wed');
    expect(screen.getByText('Lands 2026-03-04 · Every week on Wednesday')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Keep as text' }));
    expect(screen.queryByRole('list', { name: 'Scheduled previews' })).toBeNull();
    expect(submitButton()).toHaveTextContent('Add task');
    await user.type(field, '{Backspace}{Backspace}{Backspace}tue');
    expect(screen.getByText('Lands 2026-03-10 · Every week on Tuesday')).toBeInTheDocument();
  });

  it('holds at most 100,000 characters, counted in code points, so an emoji is never split', async () => {
    const { field } = await renderView();
    fireEvent.change(field, { target: { value: '🙂'.repeat(100_001) } });
    const kept = (field as HTMLTextAreaElement).value;
    expect([...kept]).toHaveLength(100_000);
    expect(kept).toBe('🙂'.repeat(100_000));
  });

  it('hides on Escape without clearing, and leaves Enter alone while composing', async () => {
    const { user, field, bridge } = await renderView();
    await user.type(field, 'Milk');
    fireEvent.keyDown(field, { key: 'Enter', isComposing: true });
    expect(bridge.submit).not.toHaveBeenCalled();
    expect(fireEvent.keyDown(field, { key: 'Escape', isComposing: true })).toBe(true);
    expect(bridge.hide).not.toHaveBeenCalled();
    // The Escape that hides is taken (default prevented), so the engine does not pass it on.
    expect(fireEvent.keyDown(field, { key: 'Escape' })).toBe(false);
    expect(bridge.hide).toHaveBeenCalledTimes(1);
    expect(field).toHaveValue('Milk');
    await user.click(screen.getByRole('button', { name: 'Close quick add' }));
    expect(bridge.hide).toHaveBeenCalledTimes(2);
  });

  it('sends a note only with a single plain line', async () => {
    const { user, field, submits } = await renderView();
    await user.type(field, 'Call bank');
    await user.click(screen.getByRole('button', { name: 'Add a note' }));
    const editor = await screen.findByRole('textbox', { name: 'Note for the new task' });
    await waitFor(() => expect(editor).toHaveFocus());
    await user.type(editor, 'Ask about fees');
    await user.keyboard('{Control>}{Enter}{/Control}');
    await waitFor(() =>
      expect(submits).toEqual([{ workspaceId: 'guest', title: 'Call bank', note: 'Ask about fees' }]),
    );
    // The next note opens empty, in the same editor.
    await waitFor(() => expect(screen.queryByRole('textbox', { name: 'Note for the new task' })).toBeNull());
    await user.type(field, 'Call mum');
    await user.click(screen.getByRole('button', { name: 'Add a note' }));
    const next = await screen.findByRole('textbox', { name: 'Note for the new task' });
    expect(next).toBe(editor);
    expect(next).not.toHaveTextContent('Ask about fees');
    await waitFor(() => expect(next).toHaveFocus());
  });

  it('keeps keys typed before the note editor comes for the note, saved with it even before it comes', async () => {
    const { user, field, submits } = await renderView();
    await user.type(field, 'Call bank');
    // Right behind the click, while the focus is still in the title.
    fireEvent.click(screen.getByRole('button', { name: 'Add a note' }));
    expect(field).toHaveFocus();
    expect(['F', 'e', 'x', 'Backspace', 'e'].map((key) => fireEvent.keyDown(field, { key }))).toEqual([
      false,
      false,
      false,
      false,
      false,
    ]);
    // Saved with Enter before the editor took the focus: the keys are the note's all the same.
    fireEvent.keyDown(field, { key: 'Enter' });
    await waitFor(() => expect(submits).toEqual([{ workspaceId: 'guest', title: 'Call bank', note: 'Fee' }]));
  });

  it('focuses the text field on every show and asks for its height', async () => {
    const { bridge, field, show } = await renderView();
    await waitFor(() => expect(field).toHaveFocus());
    field.blur();
    show();
    await waitFor(() => expect(field).toHaveFocus());
    // jsdom lays out nothing: the content is 0 high, plus the page's spacing.
    expect(bridge.fitHeight).toHaveBeenCalledWith(32);
  });
});
