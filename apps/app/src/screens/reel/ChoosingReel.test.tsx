// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import type { WorkspaceAction, WorkspaceDocument } from '@/domain';
import { WorkspaceContext, WorkspaceStatusStore, buildTaskIndex, type WorkspaceContextValue } from '@/app/workspace';
import { TooltipProvider } from '@/ui';
import { press } from '@/screens/list/gestures/testing';
import { ChoosingReel, type ChoosingAnswer } from './ChoosingReel';
import { NOW, candidateOf, choosingDoc, openTasks } from './reel.testkit';

interface Setup {
  busy?: boolean;
  startingPoint?: boolean;
  previewCount?: number;
  compareNext?: () => Promise<boolean>;
  choose?: (kind: ChoosingAnswer) => Promise<unknown>;
}

/** Everything the reel and its host did, in order. */
let log: string[];

function renderReel(doc: WorkspaceDocument, setup: Setup = {}) {
  const run = vi.fn(async (action: WorkspaceAction) => {
    log.push(action.kind === 'rename' ? `rename:${action.titles[0]}` : action.kind);
    return doc;
  });
  const choose = vi.fn(
    setup.choose ??
      (async (kind: ChoosingAnswer) => {
        log.push(kind);
      }),
  );
  const cross = vi.fn(async () => {
    log.push('cross');
  });
  const pickTask = vi.fn(async (id: string) => {
    log.push(`pick:${id}`);
  });
  const compareNext = vi.fn(setup.compareNext ?? (async () => true));
  const tree = (d: WorkspaceDocument, s: Setup) => (
    <TooltipProvider>
      <WorkspaceContext.Provider
        value={
          {
            workspace: d,
            taskIndex: buildTaskIndex(d.tasks),
            activeSchedulesById: new Map(),
            status: new WorkspaceStatusStore({ busy: s.busy ?? false }),
            run,
            now: new Date(NOW),
            startingPoint: s.startingPoint ?? false,
            compareNext,
          } as unknown as WorkspaceContextValue
        }
      >
        <ChoosingReel
          candidate={candidateOf(d)}
          choose={choose}
          cross={cross}
          pickTask={pickTask}
          previewCount={s.previewCount ?? 2}
        />
      </WorkspaceContext.Provider>
    </TooltipProvider>
  );
  const view = render(tree(doc, setup));
  return {
    ...view,
    choose,
    pickTask,
    compareNext,
    rerenderWith: (d: WorkspaceDocument, s: Setup) => view.rerender(tree(d, s)),
  };
}

const instant = { pickDelayMs: 0 };
const button = (name: string | RegExp) => screen.getByRole('button', { name });
const key = (k: string, init: KeyboardEventInit = {}) => fireEvent.keyDown(window, { key: k, ...init });
const flush = () => act(async () => {});

beforeEach(() => {
  log = [];
  vi.stubGlobal('matchMedia', (query: string) => ({
    matches: query === '(hover: hover)' || query === '(min-width: 768px)',
    media: query,
    addEventListener: () => {},
    removeEventListener: () => {},
  }));
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('answering', () => {
  it.each([
    ['a click on "Pick it"', 'dot', () => fireEvent.click(button('Pick it'))],
    ['a click on "Not now"', 'skip', () => fireEvent.click(button('Not now'))],
    ['the key d', 'dot', () => key('d')],
    ['the key D', 'dot', () => key('D')],
    ['the down arrow', 'skip', () => key('ArrowDown')],
  ])('%s answers %s', async (_, kind, act_) => {
    const { choose } = renderReel(choosingDoc(openTasks('abcd'), { extra: instant }));
    act_();
    await flush();
    expect(choose.mock.calls).toEqual([[kind]]);
  });

  it('"↑ Previous task" is offered once there is a task to go back to', async () => {
    renderReel(choosingDoc(openTasks('abcd'), { extra: instant }));
    expect(screen.queryByRole('button', { name: '↑ Previous task' })).toBeNull();
    cleanup();
    const { choose } = renderReel(choosingDoc(openTasks('abcd'), { extra: instant, answers: ['skip'] }));
    fireEvent.click(button('↑ Previous task'));
    await flush();
    expect(choose.mock.calls).toEqual([['previous']]);
  });

  it('sends one answer for a double press and takes the next once it has settled', async () => {
    let settle = () => {};
    const { choose } = renderReel(choosingDoc(openTasks('abcd'), { extra: instant }), {
      choose: () => new Promise<void>((resolve) => (settle = resolve)),
    });
    fireEvent.click(button('Pick it'));
    fireEvent.click(button('Pick it'));
    key('ArrowDown');
    await flush();
    expect(choose).toHaveBeenCalledTimes(1);
    await act(async () => settle());
    fireEvent.click(button('Not now'));
    await flush();
    expect(choose.mock.calls).toEqual([['dot'], ['skip']]);
  });

  it('takes answers again after one failed', async () => {
    const { choose } = renderReel(choosingDoc(openTasks('abcd'), { extra: instant }), {
      choose: async () => {
        throw new Error('The next task changed');
      },
    });
    fireEvent.click(button('Pick it'));
    await flush();
    fireEvent.click(button('Pick it'));
    await flush();
    expect(choose).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['while the workspace is busy', { busy: true }, () => key('d')],
    ['with a click while busy', { busy: true }, () => fireEvent.click(button('Pick it'))],
    [
      'while the composer holds focus',
      {},
      () => {
        document.body.append(Object.assign(document.createElement('div'), { className: 'list-composing' }));
        key('d');
      },
    ],
    [
      'while a dialog is open',
      {},
      () => {
        const dialog = document.createElement('div');
        dialog.setAttribute('role', 'dialog');
        document.body.append(dialog);
        key('d');
      },
    ],
    ['with Control held', {}, () => key('d', { ctrlKey: true })],
    ['for a repeated key', {}, () => key('ArrowDown', { repeat: true })],
    [
      'for a key typed into a field',
      {},
      () => {
        const field = document.body.appendChild(document.createElement('input'));
        fireEvent.keyDown(field, { key: 'd' });
      },
    ],
  ])('refuses %s', async (_, setup, act_) => {
    const { choose } = renderReel(choosingDoc(openTasks('abcd'), { extra: instant }), setup);
    act_();
    await flush();
    expect(choose).not.toHaveBeenCalled();
    document.body.querySelectorAll('.list-composing, [role="dialog"], input').forEach((el) => el.remove());
  });

  it('marks the answers unavailable while busy without taking them away', () => {
    renderReel(choosingDoc(openTasks('abcd'), { extra: instant }), { busy: true });
    expect(button('Pick it')).toHaveAttribute('aria-disabled', 'true');
    expect(button('Pick it')).not.toBeDisabled();
    expect(screen.getByRole('group', { name: 'Choosing' })).toHaveAttribute('aria-busy', 'true');
  });
});

describe('reading time', () => {
  it('locks pick and pass until the bar has filled, but not the step back', async () => {
    vi.useFakeTimers();
    const { choose, container } = renderReel(choosingDoc(openTasks('abcd'), { answers: ['skip'] }));
    const bar = container.querySelector<HTMLElement>('[data-reading-bar]')!;
    expect(bar.style.opacity).toBe('1');
    expect(button('Pick it')).toHaveAttribute('aria-disabled', 'true');
    key('d');
    fireEvent.click(button('Not now'));
    await flush();
    expect(choose).not.toHaveBeenCalled();

    fireEvent.click(button('↑ Previous task'));
    await flush();
    expect(choose.mock.calls).toEqual([['previous']]);

    await act(async () => vi.advanceTimersByTime(699));
    key('d');
    await flush();
    expect(choose).toHaveBeenCalledTimes(1);

    await act(async () => vi.advanceTimersByTime(1));
    expect(bar.style.opacity).toBe('0');
    expect(button('Pick it')).toHaveAttribute('aria-disabled', 'false');
    key('d');
    await flush();
    expect(choose.mock.calls).toEqual([['previous'], ['dot']]);
  });

  it('starts again on each new card', async () => {
    vi.useFakeTimers();
    const first = choosingDoc(openTasks('abcd'));
    const { choose, rerenderWith } = renderReel(first);
    await act(async () => vi.advanceTimersByTime(700));
    rerenderWith(choosingDoc(openTasks('abcd'), { answers: ['skip'] }), {});
    key('d');
    await flush();
    expect(choose).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(700));
    key('d');
    await flush();
    expect(choose).toHaveBeenCalledTimes(1);
  });

  it('is off with a pick delay of 0: no bar and no lock', async () => {
    const { choose, container } = renderReel(choosingDoc(openTasks('abcd'), { extra: instant }));
    expect(container.querySelector('[data-reading-bar]')).toBeNull();
    expect(button('Pick it')).toHaveAttribute('aria-disabled', 'false');
    key('d');
    await flush();
    expect(choose).toHaveBeenCalledWith('dot');
  });
});

describe('swiping', () => {
  const swipe = (card: HTMLElement, dx: number) => {
    fireEvent.pointerDown(card, press(1, { clientX: 200, clientY: 200 }));
    fireEvent.pointerMove(card, press(1, { clientX: 200 + dx, clientY: 200 }));
    fireEvent.pointerUp(card, press(1, { clientX: 200 + dx, clientY: 200 }));
  };

  it.each([
    ['right picks', 200, {}, [['dot']]],
    ['left passes', -200, {}, [['skip']]],
    ['turned off in the settings does nothing', 200, { swipeToPickEnabled: false }, []],
  ])('a swipe %s', async (_, dx, extra, calls) => {
    vi.useFakeTimers();
    const { choose } = renderReel(choosingDoc(openTasks('abcd'), { extra: { ...instant, ...extra } }));
    const card = screen.getByRole('group', { name: 'Choosing' });
    expect(card.style.touchAction).toBe(calls.length ? 'pan-y' : 'auto');
    swipe(card, dx);
    await act(async () => vi.advanceTimersByTime(300));
    expect(choose.mock.calls).toEqual(calls);
  });

  it('the keys and buttons still work with the swipe turned off', async () => {
    const { choose } = renderReel(choosingDoc(openTasks('abcd'), { extra: { ...instant, swipeToPickEnabled: false } }));
    key('d');
    await flush();
    fireEvent.click(button('Not now'));
    await flush();
    expect(choose.mock.calls).toEqual([['dot'], ['skip']]);
  });
});

describe('renaming on the card', () => {
  it('"e" opens the title editor without typing the letter into it', () => {
    renderReel(choosingDoc(openTasks('abcd'), { extra: instant }));
    const event = new KeyboardEvent('keydown', { key: 'e', bubbles: true, cancelable: true });
    act(() => {
      window.dispatchEvent(event);
    });
    expect(event.defaultPrevented).toBe(true);
    expect(screen.getByRole('textbox', { name: 'Task title' })).toHaveValue('Task a');
  });

  it.each([
    ['"Pick it"', 'dot', () => fireEvent.click(button('Pick it'))],
    ['"Not now"', 'skip', () => fireEvent.click(button('Not now'))],
  ])('pressing %s saves the edited title first, then answers %s', async (_, kind, act_) => {
    renderReel(choosingDoc(openTasks('abcd'), { extra: instant }));
    key('e');
    fireEvent.change(screen.getByRole('textbox', { name: 'Task title' }), { target: { value: 'Task a, renamed' } });
    act_();
    await flush();
    expect(log).toEqual(['rename:Task a, renamed', kind]);
  });

  it('a press on an answer keeps the focus in the editor', () => {
    renderReel(choosingDoc(openTasks('abcd'), { extra: instant }));
    key('e');
    const pointer = new Event('pointerdown', { bubbles: true, cancelable: true });
    button('Pick it').dispatchEvent(pointer);
    expect(pointer.defaultPrevented).toBe(true);
  });

  it('ends when the card moves on', () => {
    const { rerenderWith } = renderReel(choosingDoc(openTasks('abcd'), { extra: instant }));
    key('e');
    rerenderWith(choosingDoc(openTasks('abcd'), { extra: instant, answers: ['skip'] }), {});
    expect(screen.queryByRole('textbox', { name: 'Task title' })).toBeNull();
  });
});

describe('the rest of the reel', () => {
  it('"s" opens and closes the stack of picks', () => {
    const { container } = renderReel(choosingDoc(openTasks('abcd'), { extra: instant, answers: ['dot', 'dot'] }));
    const toggle = () => container.querySelector('[aria-controls="stack-picks"]')!;
    expect(toggle()).toHaveAttribute('aria-expanded', 'false');
    key('s');
    expect(toggle()).toHaveAttribute('aria-expanded', 'true');
    key('S');
    expect(toggle()).toHaveAttribute('aria-expanded', 'false');
  });

  it.each([
    ['a pass', false, 'Your stack · 2'],
    ['a queue pass', true, 'Your queue · 2'],
  ])('shows the picks of %s above the card', (_, loop, caption) => {
    renderReel(choosingDoc(openTasks('abcd'), { extra: instant, loop, answers: ['dot', 'dot'] }));
    expect(screen.getByText(caption)).toBeInTheDocument();
  });

  it('crosses the candidate off through the host, not the workspace', async () => {
    renderReel(choosingDoc(openTasks('abcd'), { extra: instant, answers: ['skip'] }));
    const card = screen.getByRole('group', { name: 'Choosing' });
    fireEvent.click(within(card).getByRole('button', { name: 'Cross off: Task b' }), { detail: 0 });
    await flush();
    expect(log).toEqual(['cross']);
  });

  it('lists the tasks read and the next ones, with the count of those beyond', () => {
    const base = choosingDoc(openTasks('abcdefg'), { extra: instant, answers: ['dot'] });
    const doc = {
      ...base,
      passHistory: base.passHistory.map((e) => ({ ...e, candidateIds: ['a', 'b', 'c', 'd', 'e'] })),
    };
    renderReel(doc);
    const read = within(screen.getByRole('list', { name: 'Already read' }));
    expect(read.getAllByRole('listitem').map((li) => li.dataset.taskId)).toEqual(['a']);
    const next = within(screen.getByRole('list', { name: 'Up next' })).getAllByRole('listitem');
    expect(next.map((li) => li.textContent)).toEqual(['Task c1D', 'Task d3D']);
    expect(screen.getByText('3 more to read · incl. 2 just added')).toBeInTheDocument();
    expect(screen.getByText('Would you rather do this?')).toBeInTheDocument();
    expect(screen.getByText('2 / 7')).toBeInTheDocument();
  });

  it('picks an "Up next" task by a long press, never by a click', async () => {
    vi.useFakeTimers();
    const { pickTask } = renderReel(choosingDoc(openTasks('abcd'), { extra: instant }));
    const row = within(screen.getByRole('list', { name: 'Up next' })).getAllByRole('listitem')[1]!;
    fireEvent.click(row);
    fireEvent.pointerDown(row, press(1, { clientX: 10, clientY: 10 }));
    await act(async () => vi.advanceTimersByTime(500));
    expect(pickTask.mock.calls).toEqual([['c']]);
  });

  it('ignores a long press while busy', async () => {
    vi.useFakeTimers();
    const { pickTask } = renderReel(choosingDoc(openTasks('abcd'), { extra: instant }), { busy: true });
    const row = within(screen.getByRole('list', { name: 'Up next' })).getAllByRole('listitem')[0]!;
    fireEvent.pointerDown(row, press(1, { clientX: 10, clientY: 10 }));
    await act(async () => vi.advanceTimersByTime(600));
    expect(pickTask).not.toHaveBeenCalled();
  });
});

describe('the starting point', () => {
  const first = () => choosingDoc(openTasks('abcd'), { requireFirst: true });

  it('shows the automatic first pick, not answerable by key', async () => {
    const { choose } = renderReel(first(), { startingPoint: true });
    const card = screen.getByRole('group', { name: 'Starting point' });
    expect(within(card).getByRole('heading', { name: 'Task a' })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Pick it' })).toBeNull();
    expect(screen.queryByRole('list', { name: 'Already read' })).toBeNull();
    key('d');
    key('ArrowDown');
    await flush();
    expect(choose).not.toHaveBeenCalled();
  });

  it('moves the focus to the choosing card once the comparison has begun', async () => {
    const { compareNext, rerenderWith } = renderReel(first(), { startingPoint: true });
    const compare = button('Compare next task');
    compare.focus();
    fireEvent.click(compare);
    await flush();
    expect(compareNext).toHaveBeenCalledTimes(1);
    rerenderWith(first(), { startingPoint: false });
    expect(document.activeElement).toBe(screen.getByRole('group', { name: 'Choosing' }));
  });

  it('keeps the starting point and the focus when the comparison fails', async () => {
    const { compareNext, rerenderWith } = renderReel(first(), { startingPoint: true, compareNext: async () => false });
    const compare = button('Compare next task');
    compare.focus();
    fireEvent.click(compare);
    fireEvent.click(compare);
    await flush();
    expect(compareNext).toHaveBeenCalledTimes(1);
    expect(document.activeElement).toBe(compare);
    expect(compare).toBeEnabled();
    // The pass moving on later by another route does not pull the focus to the card from where
    // the user has put it meanwhile.
    const elsewhere = document.body.appendChild(document.createElement('input'));
    elsewhere.focus();
    rerenderWith(first(), { startingPoint: false });
    expect(document.activeElement).toBe(elsewhere);
    elsewhere.remove();
  });

  it('"Can’t do it until…" opens the schedule editor for the first pick', () => {
    renderReel(first(), { startingPoint: true });
    fireEvent.click(button('Can’t do it until…'));
    expect(screen.getByRole('dialog')).toBeInTheDocument();
  });
});
