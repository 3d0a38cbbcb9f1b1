// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { FocusAction, FocusSnapshot, QuorvMiniFocus } from '@/desktop-contracts';
import { MiniFocusWindow } from './MiniFocusWindow';

const base: FocusSnapshot = {
  workspaceId: 'guest',
  passId: 'p1',
  phase: 'focus',
  taskId: 't1',
  title: 'Write the report',
  elapsedSeconds: 65,
  focusStartedAt: null,
  remaining: 2,
  queue: false,
  nextTitle: 'Call mum',
  stack: [
    { id: 't1', title: 'Write the report', completed: false, listNumber: 1, marks: 0 },
    { id: 't2', title: 'Call mum', completed: false, listNumber: 2, marks: 0 },
  ],
  totals: null,
  session: null,
  busy: false,
  hasDraft: false,
};
const snap = (extra: Partial<FocusSnapshot> = {}): FocusSnapshot => ({ ...base, ...extra });
const crossedSnap = (extra: Partial<FocusSnapshot> = {}) =>
  snap({ phase: 'crossed', stack: [{ ...base.stack[0]!, completed: true }, base.stack[1]!], ...extra });

/** The panel's bridge as the shell gives it; submit answers as each test says. */
function fakePanel(initial: Promise<FocusSnapshot | null> = Promise.resolve(null)) {
  let listener: ((s: FocusSnapshot | null) => void) | undefined;
  const submitted: FocusAction[] = [];
  let answer: (action: FocusAction) => Promise<null> = () => Promise.resolve(null);
  const bridge: QuorvMiniFocus = {
    fitHeight: vi.fn(),
    getSnapshot: () => initial,
    onSnapshot: (l) => {
      listener = l;
      return () => (listener = undefined);
    },
    submit: (action) => {
      submitted.push(action);
      return answer(action);
    },
    hide: vi.fn(),
    openMain: vi.fn(),
  };
  return {
    bridge,
    submitted,
    answerWith: (fn: typeof answer) => (answer = fn),
    push: (s: FocusSnapshot | null) => act(() => listener?.(s)),
  };
}

async function show(s: FocusSnapshot | null) {
  const panel = fakePanel(Promise.resolve(s));
  const user = userEvent.setup();
  render(<MiniFocusWindow bridge={panel.bridge} />);
  await act(async () => undefined);
  return { ...panel, user };
}

const heading = () => screen.getByRole('heading', { level: 1 });

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('the empty views', () => {
  it('waits for the first snapshot, then asks the user to open the app', async () => {
    let resolve!: (s: null) => void;
    const panel = fakePanel(new Promise((r) => (resolve = r)));
    render(<MiniFocusWindow bridge={panel.bridge} />);
    expect(heading()).toHaveTextContent('Opening focus…');
    expect(screen.queryByRole('button', { name: 'Open Quorvanel' })).toBeNull();
    await act(async () => resolve(null));
    expect(heading()).toHaveTextContent('Open Quorvanel to get started');
    expect(screen.getByText('Your current focus task appears here.')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Open Quorvanel' }));
    expect(panel.bridge.openMain).toHaveBeenCalledTimes(1);
  });

  it('keeps an event that came before the first answer', async () => {
    let resolve!: (s: FocusSnapshot | null) => void;
    const panel = fakePanel(new Promise((r) => (resolve = r)));
    render(<MiniFocusWindow bridge={panel.bridge} />);
    panel.push(snap({ phase: 'choosing', taskId: null }));
    await act(async () => resolve(null));
    expect(heading()).toHaveTextContent('Choose your next focus');
  });

  it('says so when the shell cannot be reached', async () => {
    const panel = fakePanel(Promise.reject(new Error('gone')));
    render(<MiniFocusWindow bridge={panel.bridge} />);
    expect(await screen.findByRole('alert')).toHaveTextContent('Could not connect. Open Quorvanel to try again.');
    expect(heading()).toHaveTextContent('Open Quorvanel to get started');
  });

  it('shows a finished pass with its counts', async () => {
    await show(snap({ phase: 'done', taskId: null, session: { crossedOff: 3, done: 0 } }));
    expect(heading()).toHaveTextContent('A clear stack. A fresh start.');
    expect(screen.getByText('Take a breath. You’ve cleared this stack.')).toBeInTheDocument();
    expect(screen.getByText('crossed off').parentElement).toHaveTextContent('3');
    expect(screen.queryByText('done')).toBeNull();
  });
});

describe('a task in focus', () => {
  it('shows the task, its stack and a paused timer that starts on its button', async () => {
    const { submitted, user } = await show(snap());
    expect(heading()).toHaveTextContent('Write the report');
    expect(screen.getByRole('timer', { name: 'Focus time' })).toHaveTextContent('01:05');
    expect(screen.getByRole('button', { name: /2 in stack/ })).toHaveAttribute(
      'aria-controls',
      'mini-focus-stack-picks',
    );
    await user.click(screen.getByRole('button', { name: 'Start timer' }));
    expect(submitted).toEqual([{ workspaceId: 'guest', passId: 'p1', taskId: 't1', kind: 'resume' }]);
  });

  it('pauses a running timer and counts up from when it started', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true, now: new Date('2026-03-04T12:00:10.000Z') });
    const { submitted, user } = await show(snap({ focusStartedAt: '2026-03-04T12:00:00.000Z', queue: true }));
    expect(screen.getByRole('timer')).toHaveTextContent('01:15');
    await act(async () => vi.advanceTimersByTime(2000));
    expect(screen.getByRole('timer')).toHaveTextContent('01:17');
    await user.click(screen.getByRole('button', { name: /2 in stack/ }));
    expect(screen.getByRole('list', { name: 'Focus queue' })).toHaveAttribute('id', 'mini-focus-stack-picks');
    await user.click(screen.getByRole('button', { name: 'Pause timer' }));
    expect(submitted.map((a) => a.kind)).toEqual(['pause']);
  });

  it('crosses off with the slider and shows a refusal as it stands', async () => {
    const { submitted, answerWith } = await show(snap());
    answerWith(() => Promise.reject(new Error('The focused task changed. Review it and try again.')));
    const slider = screen.getByRole('slider', { name: 'Slide to cross off task' });
    expect(slider).toHaveAccessibleDescription('Then: Call mum');
    // A key-up of End reads the input's value: put it at the end first.
    fireEvent.change(slider, { target: { value: '100' } });
    fireEvent.keyUp(slider, { key: 'End' });
    expect(await screen.findByRole('alert')).toHaveTextContent('The focused task changed. Review it and try again.');
    expect(submitted).toEqual([
      { workspaceId: 'guest', passId: 'p1', taskId: 't1', kind: 'cross', continueLater: false },
    ]);
  });

  it('ignores D and C before the task is crossed', async () => {
    const { submitted } = await show(snap());
    fireEvent.keyDown(window, { key: 'd' });
    fireEvent.keyDown(window, { key: 'c' });
    expect(submitted).toEqual([]);
  });

  it('hides on Escape and through its buttons, and opens the app', async () => {
    const { bridge, user } = await show(snap());
    const escape = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
    window.dispatchEvent(escape);
    await act(async () => undefined);
    expect(bridge.hide).toHaveBeenCalledTimes(1);
    // Taken, so the engine does not pass it on to the hidden window.
    expect(escape.defaultPrevented).toBe(true);
    await user.click(screen.getByRole('button', { name: 'Close mini focus' }));
    expect(bridge.hide).toHaveBeenCalledTimes(2);
    await user.click(screen.getByRole('button', { name: 'Open in Quorvanel' }));
    expect(bridge.openMain).toHaveBeenCalledTimes(1);
  });
});

describe('a crossed task', () => {
  it('hides the timer, offers follow-ups in the app and answers Done', async () => {
    const { submitted, bridge, user } = await show(crossedSnap());
    expect(screen.queryByRole('timer')).toBeNull();
    expect(screen.getByText('Crossed off')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Add follow-ups in Quorvanel' }));
    expect(bridge.openMain).toHaveBeenCalledTimes(1);
    await user.click(screen.getByRole('button', { name: /Done/ }));
    expect(submitted).toEqual([
      { workspaceId: 'guest', passId: 'p1', taskId: 't1', kind: 'advance', continueLater: false },
    ]);
  });

  it.each([
    ['D', 'd', false],
    ['C', 'C', true],
  ])('answers on the key %s', async (_name, key, more) => {
    const { submitted } = await show(crossedSnap());
    fireEvent.keyDown(window, { key });
    await act(async () => undefined);
    expect(submitted.map((a) => a.continueLater)).toEqual([more]);
  });

  it.each<[string, Partial<FocusSnapshot>, Partial<KeyboardEventInit>]>([
    ['held with Control', {}, { ctrlKey: true }],
    ['held with Command', {}, { metaKey: true }],
    ['repeating', {}, { repeat: true }],
    ['while the window saves', { busy: true }, {}],
    ['while follow-ups wait in the app', { hasDraft: true }, {}],
  ])('ignores the keys %s', async (_name, extra, init) => {
    const { submitted } = await show(crossedSnap(extra));
    fireEvent.keyDown(window, { key: 'd', ...init });
    fireEvent.keyDown(window, { key: 'c', ...init });
    await act(async () => undefined);
    expect(submitted).toEqual([]);
  });

  it('sends follow-ups to the app instead of answering', async () => {
    const { bridge, user } = await show(crossedSnap({ hasDraft: true }));
    expect(screen.queryByRole('button', { name: /Done/ })).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Finish follow-ups in Quorvanel' }));
    expect(bridge.openMain).toHaveBeenCalledTimes(1);
  });

  it('answers once for two quick taps, then shows the totals worth showing', async () => {
    const totals = { title: 'Write the report', days: 2, times: 1, minutes: 30 };
    const { submitted, answerWith, push, bridge } = await show(crossedSnap({ totals }));
    let settle!: () => void;
    answerWith(() => new Promise((resolve) => (settle = () => resolve(null))));
    const done = screen.getByRole('button', { name: /Done/ });
    fireEvent.click(done);
    fireEvent.click(done);
    expect(submitted).toHaveLength(1);
    await act(async () => settle());
    push(snap({ taskId: 't2', title: 'Call mum', stack: [base.stack[1]!] }));
    expect(screen.getByRole('status')).toHaveTextContent('Done');
    expect(screen.getByText('days on the list').parentElement).toHaveTextContent('2');
    // A key closes the totals and is not taken as an answer or a hide.
    fireEvent.keyDown(window, { key: 'Escape' });
    await act(async () => undefined);
    expect(heading()).toHaveTextContent('Call mum');
    expect(bridge.hide).not.toHaveBeenCalled();
  });

  it('never shows totals after More to do, and shows the fallback for an odd failure', async () => {
    const totals = { title: 'Write the report', days: 2, times: 1, minutes: 30 };
    const { answerWith, user } = await show(crossedSnap({ totals }));
    answerWith(() => Promise.reject('odd'));
    await user.click(screen.getByRole('button', { name: /More to do/ }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Could not save this task.');
    answerWith(() => Promise.resolve(null));
    await user.click(screen.getByRole('button', { name: /More to do/ }));
    expect(screen.queryByText('days on the list')).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
