// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useSwipeToPick, type SwipeChoice } from './useSwipeToPick';
import { preferReducedMotion, press } from './testing';

function Harness({
  resetKey = 'card-1',
  disabled = false,
  onChoose,
}: {
  resetKey?: string;
  disabled?: boolean;
  onChoose: (choice: SwipeChoice) => void;
}) {
  const swipe = useSwipeToPick(resetKey, disabled, onChoose);
  return (
    <div data-testid="card" {...swipe.handlers}>
      <span data-testid="title">Renew the passport</span>
      <button data-testid="pick">Pick it</button>
      <output data-testid="state">{`${swipe.phase} ${Math.round(swipe.x * 100) / 100} ${swipe.direction ?? '-'}`}</output>
      <output data-testid="progress">{swipe.progress.toFixed(2)}</output>
    </div>
  );
}

const card = () => screen.getByTestId('card');
const state = () => screen.getByTestId('state').textContent;
const progress = () => Number(screen.getByTestId('progress').textContent);

let width = 300;
function setup(props: { resetKey?: string; disabled?: boolean } = {}) {
  const onChoose = vi.fn();
  const view = render(<Harness {...props} onChoose={onChoose} />);
  const rerender = (next: { resetKey?: string; disabled?: boolean }) =>
    view.rerender(<Harness {...props} {...next} onChoose={onChoose} />);
  return { onChoose, rerender };
}

const down = (x = 200, y = 200) =>
  fireEvent.pointerDown(screen.getByTestId('title'), press(1, { clientX: x, clientY: y }));
const move = (dx: number, dy = 0) => fireEvent.pointerMove(card(), press(1, { clientX: 200 + dx, clientY: 200 + dy }));
const up = (dx: number, dy = 0) => fireEvent.pointerUp(card(), press(1, { clientX: 200 + dx, clientY: 200 + dy }));
const transformEnd = () => {
  const event = new Event('transitionend', { bubbles: true });
  Object.assign(event, { propertyName: 'transform' });
  act(() => {
    card().dispatchEvent(event);
  });
};

let vibrate: ReturnType<typeof vi.fn>;
beforeEach(() => {
  vi.useFakeTimers();
  preferReducedMotion(false);
  width = 300;
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockImplementation(() => width);
  vibrate = vi.fn();
  Object.defineProperty(navigator, 'vibrate', { value: vibrate, configurable: true });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  document.body.innerHTML = '';
});

describe('swipe to pick: following the pointer', () => {
  it.each<[number, number]>([
    [120, 110],
    [300, 120],
    [600, 180],
  ])('a %i px card arms at %i px of offset', (cardWidth, threshold) => {
    width = cardWidth;
    setup();
    down();
    // The offset lags the pointer by the 10 px dead zone.
    move(threshold + 9);
    expect(state()).toBe(`dragging ${threshold - 1} dot`);
    move(threshold + 10);
    expect(state()).toBe(`armed ${threshold} dot`);
    expect(progress()).toBe(1);
  });

  it.each<[string, number, string]>([
    ['10 px moves nothing', 10, 'dragging 0 -'],
    ['10 px left moves nothing', -10, 'dragging 0 -'],
    ['11 px moves 1 px', 11, 'dragging 1 dot'],
    ['leftward is a skip', -70, 'dragging -60 skip'],
    ['past the threshold is damped', 10 + 120 + 100, 'armed 155 dot'],
    ['past the threshold leftward too', -(10 + 120 + 100), 'armed -155 skip'],
  ])('%s', (_, dx, expected) => {
    setup();
    down();
    move(dx);
    expect(state()).toBe(expected);
  });

  it('vibrates once when it arms', () => {
    setup();
    down();
    move(200);
    move(220);
    expect(vibrate).toHaveBeenCalledTimes(1);
    expect(vibrate).toHaveBeenCalledWith(30);
  });

  it('gives a mostly vertical movement back to the page as a scroll', () => {
    const { onChoose } = setup();
    down();
    move(5, 11);
    expect(state()).toBe('returning 0 -');
    move(200);
    up(200);
    expect(state()).toBe('returning 0 -');
    act(() => vi.advanceTimersByTime(320));
    expect(state()).toBe('idle 0 -');
    expect(onChoose).not.toHaveBeenCalled();
  });

  it.each<[string, () => void]>([
    [
      'a press on a button of the card',
      () => fireEvent.pointerDown(screen.getByTestId('pick'), press(1, { clientX: 200, clientY: 200 })),
    ],
    [
      'a press while a dialog is open',
      () => {
        const dialog = document.createElement('div');
        dialog.setAttribute('role', 'dialog');
        document.body.append(dialog);
        down();
      },
    ],
    [
      'a secondary pointer',
      () => fireEvent.pointerDown(card(), press(1, { clientX: 200, clientY: 200, isPrimary: false })),
    ],
  ])('ignores %s', (_, start) => {
    setup();
    start();
    move(200);
    expect(state()).toBe('idle 0 -');
  });
});

describe('swipe to pick: releasing', () => {
  it('returns the card when released short of the threshold', () => {
    const { onChoose } = setup();
    down();
    move(100);
    up(100);
    expect(state()).toBe('returning 0 -');
    act(() => vi.advanceTimersByTime(319));
    expect(state()).toBe('returning 0 -');
    act(() => vi.advanceTimersByTime(1));
    expect(state()).toBe('idle 0 -');
    expect(onChoose).not.toHaveBeenCalled();
  });

  it.each<[number, SwipeChoice, number]>([
    [200, 'dot', 380],
    [-200, 'skip', -380],
  ])('flies out by the card width plus 80 px and chooses after 220 ms (dx %i)', (dx, choice, x) => {
    const { onChoose } = setup();
    down();
    move(dx);
    up(dx);
    expect(state()).toBe(`leaving ${x} ${choice}`);
    act(() => vi.advanceTimersByTime(219));
    expect(onChoose).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onChoose).toHaveBeenCalledTimes(1);
    expect(onChoose).toHaveBeenCalledWith(choice);
  });

  it('chooses when the fly-out transition ends first, and only once', () => {
    const { onChoose } = setup();
    down();
    move(200);
    up(200);
    transformEnd();
    expect(onChoose).toHaveBeenCalledTimes(1);
    act(() => vi.advanceTimersByTime(300));
    transformEnd();
    expect(onChoose).toHaveBeenCalledTimes(1);
  });

  it('chooses at once on release with reduced motion', () => {
    preferReducedMotion(true);
    const { onChoose } = setup();
    down();
    move(200);
    up(200);
    expect(onChoose).toHaveBeenCalledWith('dot');
  });

  it('ignores presses while the card is leaving', () => {
    const { onChoose } = setup();
    down();
    move(200);
    up(200);
    down();
    move(-200);
    expect(state()).toBe('leaving 380 dot');
    act(() => vi.advanceTimersByTime(220));
    expect(onChoose).toHaveBeenCalledWith('dot');
  });

  it('returns the card on release when it became disabled meanwhile', () => {
    const { onChoose, rerender } = setup();
    down();
    move(200);
    rerender({ disabled: true });
    expect(state()).toBe('returning 0 -');
    up(200);
    act(() => vi.advanceTimersByTime(500));
    expect(onChoose).not.toHaveBeenCalled();
  });

  it.each<[string, () => void]>([
    ['a pointer cancel', () => fireEvent.pointerCancel(card(), press(1))],
    ['a lost capture', () => fireEvent.lostPointerCapture(card(), press(1))],
    ['the window losing focus', () => act(() => void window.dispatchEvent(new Event('blur')))],
  ])('returns the card on %s', (_, cancel) => {
    setup();
    down();
    move(200);
    cancel();
    expect(state()).toBe('returning 0 -');
  });
});

describe('swipe to pick: the next card', () => {
  function leave() {
    const view = setup();
    down();
    move(200);
    up(200);
    act(() => vi.advanceTimersByTime(220));
    return view;
  }

  it('enters the new card when the key changes after a choice, then settles', () => {
    const { rerender } = leave();
    rerender({ resetKey: 'card-2' });
    expect(state()).toBe('entering 0 -');
    act(() => vi.advanceTimersByTime(220));
    expect(state()).toBe('idle 0 -');
  });

  it('brings the same card back after 1,500 ms when no new card came', () => {
    leave();
    act(() => vi.advanceTimersByTime(1499));
    expect(state()).toBe('leaving 380 dot');
    act(() => vi.advanceTimersByTime(1));
    expect(state()).toBe('entering 0 -');
  });

  it('brings the card back when the choice failed and the row is no longer disabled', () => {
    const { rerender, onChoose } = leave();
    rerender({ disabled: true });
    rerender({ disabled: false });
    expect(state()).toBe('entering 0 -');
    // The 1,500 ms fallback does not fire on top of it.
    act(() => vi.advanceTimersByTime(2000));
    expect(state()).toBe('idle 0 -');
    expect(onChoose).toHaveBeenCalledTimes(1);
  });

  it('settles at once when the key changes without a leave', () => {
    const { rerender } = setup();
    down();
    move(100);
    rerender({ resetKey: 'card-2' });
    expect(state()).toBe('idle 0 -');
    up(300);
    expect(state()).toBe('idle 0 -');
  });
});
