// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useLongPress } from './useLongPress';
import { press } from './testing';

function Harness({
  disabled = false,
  onLongPress,
  onClick,
}: {
  disabled?: boolean;
  onLongPress: () => void;
  onClick: () => void;
}) {
  const handlers = useLongPress(disabled, onLongPress);
  return (
    <div data-testid="row" onClick={onClick} {...handlers}>
      <span data-testid="title">Call the plumber</span>
      <span data-no-long-press="">
        <button data-testid="handle" />
      </span>
    </div>
  );
}

const title = () => screen.getByTestId('title');

function setup(disabled = false) {
  const onLongPress = vi.fn();
  const onClick = vi.fn();
  const view = render(<Harness disabled={disabled} onLongPress={onLongPress} onClick={onClick} />);
  const rerender = (next: boolean) =>
    view.rerender(<Harness disabled={next} onLongPress={onLongPress} onClick={onClick} />);
  return { onLongPress, onClick, rerender, view };
}

let vibrate: ReturnType<typeof vi.fn>;
beforeEach(() => {
  vi.useFakeTimers();
  vibrate = vi.fn();
  Object.defineProperty(navigator, 'vibrate', { value: vibrate, configurable: true });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('long press', () => {
  it('fires after half a second of holding, once, with a short vibration', () => {
    const { onLongPress } = setup();
    fireEvent.pointerDown(title(), press(1, { clientX: 50, clientY: 50 }));
    act(() => vi.advanceTimersByTime(499));
    expect(onLongPress).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onLongPress).toHaveBeenCalledTimes(1);
    expect(vibrate).toHaveBeenCalledWith(30);
    act(() => vi.advanceTimersByTime(2000));
    expect(onLongPress).toHaveBeenCalledTimes(1);
  });

  it.each<[string, number, number, boolean]>([
    ['10 px sideways stays a press', 10, 0, true],
    ['11 px sideways cancels it', 11, 0, false],
    ['11 px down cancels it', 0, 11, false],
    ['8 px on both axes (over 10 px in a straight line) cancels it', 8, 8, false],
  ])('movement: %s', (_, dx, dy, fires) => {
    const { onLongPress } = setup();
    fireEvent.pointerDown(title(), press(1, { clientX: 50, clientY: 50 }));
    fireEvent.pointerMove(title(), press(1, { clientX: 50 + dx, clientY: 50 + dy }));
    act(() => vi.advanceTimersByTime(500));
    expect(onLongPress).toHaveBeenCalledTimes(fires ? 1 : 0);
  });

  it('ignores movement of another pointer', () => {
    const { onLongPress } = setup();
    fireEvent.pointerDown(title(), press(1, { clientX: 50, clientY: 50 }));
    fireEvent.pointerMove(title(), press(2, { clientX: 200, clientY: 50 }));
    fireEvent.pointerUp(title(), press(2));
    act(() => vi.advanceTimersByTime(500));
    expect(onLongPress).toHaveBeenCalledTimes(1);
  });

  it.each<[string, () => void]>([
    ['released early', () => fireEvent.pointerUp(title(), press(1))],
    ['cancelled', () => fireEvent.pointerCancel(title(), press(1))],
  ])('does not fire when %s', (_, end) => {
    const { onLongPress } = setup();
    fireEvent.pointerDown(title(), press(1));
    act(() => vi.advanceTimersByTime(300));
    end();
    act(() => vi.advanceTimersByTime(500));
    expect(onLongPress).not.toHaveBeenCalled();
  });

  it.each<[string, () => HTMLElement, Partial<PointerEventInit>, boolean]>([
    ['inside the cross handle slot', () => screen.getByTestId('handle'), {}, false],
    ['with a secondary pointer', title, { isPrimary: false }, false],
    ['with the right mouse button', title, { button: 2 }, false],
    ['while disabled', title, {}, true],
  ])('does not start a press %s', (_, where, extra, disabled) => {
    const { onLongPress } = setup(disabled);
    fireEvent.pointerDown(where(), press(1, extra));
    act(() => vi.advanceTimersByTime(600));
    expect(onLongPress).not.toHaveBeenCalled();
  });

  it('stops a pending press when it becomes disabled, and when the element goes away', () => {
    const { onLongPress, rerender, view } = setup();
    fireEvent.pointerDown(title(), press(1));
    rerender(true);
    rerender(false);
    act(() => vi.advanceTimersByTime(600));
    expect(onLongPress).not.toHaveBeenCalled();
    fireEvent.pointerDown(title(), press(1));
    view.unmount();
    act(() => vi.advanceTimersByTime(600));
    expect(onLongPress).not.toHaveBeenCalled();
  });

  it('swallows the click that follows a long press, and only that one', () => {
    const { onClick } = setup();
    fireEvent.pointerDown(title(), press(1));
    act(() => vi.advanceTimersByTime(500));
    fireEvent.pointerUp(title(), press(1));
    const swallowed = fireEvent.click(title());
    expect(swallowed).toBe(false);
    expect(onClick).not.toHaveBeenCalled();
    fireEvent.click(title());
    expect(onClick).toHaveBeenCalledTimes(1);
  });

  it('lets the click of a short press through', () => {
    const { onClick } = setup();
    fireEvent.pointerDown(title(), press(1));
    fireEvent.pointerUp(title(), press(1));
    fireEvent.click(title());
    expect(onClick).toHaveBeenCalledTimes(1);
  });

  it.each<[string, () => void, boolean, boolean]>([
    ['while a press is pending', () => fireEvent.pointerDown(title(), press(1)), false, true],
    [
      'after a long press fired',
      () => {
        fireEvent.pointerDown(title(), press(1));
        act(() => vi.advanceTimersByTime(500));
      },
      false,
      true,
    ],
    ['without a press', () => {}, false, false],
    ['while disabled', () => fireEvent.pointerDown(title(), press(1)), true, false],
  ])('context menu %s (disabled: %s), suppressed: %s', (_, before, disabled, suppressed) => {
    setup(disabled);
    before();
    const allowed = fireEvent.contextMenu(title());
    expect(allowed).toBe(!suppressed);
  });
});
