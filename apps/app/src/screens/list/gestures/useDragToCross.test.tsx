// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useDragToCross } from './useDragToCross';
import { preferReducedMotion, press, stubBoxes } from './testing';

// Slot centre at 16, target centre at 318: the handle travels at most 302 px.
const MAX = 302;

function Harness({
  resetKey = 'k',
  disabled = false,
  onLanded,
}: {
  resetKey?: string;
  disabled?: boolean;
  onLanded: () => void;
}) {
  const drag = useDragToCross(resetKey, disabled, onLanded);
  return (
    <div>
      <span ref={drag.origin} data-box="origin">
        <button data-testid="handle" {...drag.handlers} />
      </span>
      <span ref={drag.target} data-box="target" />
      <output data-testid="state">{`${drag.phase} ${Math.round(drag.distance)} ${Math.round(drag.progress)}`}</output>
    </div>
  );
}

const state = () => screen.getByTestId('state').textContent;
const handle = () => screen.getByTestId('handle');
const START = 100;

function setup(props: { resetKey?: string; disabled?: boolean } = {}) {
  const onLanded = vi.fn();
  const view = render(<Harness {...props} onLanded={onLanded} />);
  return { onLanded, view };
}

let vibrate: ReturnType<typeof vi.fn>;

beforeEach(() => {
  vi.useFakeTimers();
  preferReducedMotion(false);
  stubBoxes({ origin: { x: 0, width: 32 }, target: { x: 300, width: 36 } });
  vibrate = vi.fn();
  Object.defineProperty(navigator, 'vibrate', { value: vibrate, configurable: true });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('drag to cross', () => {
  it.each<[string, number, string]>([
    ['leftward movement counts as nothing', START - 40, 'dragging 0 0'],
    ['halfway', START + 151, 'dragging 151 50'],
    ['25 px short of the centre is still outside the zone', START + MAX - 25, `dragging ${MAX - 25} 92`],
    ['24 px short snaps to the end', START + MAX - 24, `snapped ${MAX} 100`],
    ['past the target snaps', START + 900, `snapped ${MAX} 100`],
  ])('follows the pointer: %s', (_, clientX, expected) => {
    setup();
    fireEvent.pointerDown(handle(), press(1, { clientX: START }));
    expect(state()).toBe('dragging 0 0');
    fireEvent.pointerMove(handle(), press(1, { clientX }));
    expect(state()).toBe(expected);
  });

  it('lands when released exactly 24 px short, once, and is idle at once', () => {
    const { onLanded } = setup();
    fireEvent.pointerDown(handle(), press(1, { clientX: START }));
    fireEvent.pointerUp(handle(), press(1, { clientX: START + MAX - 24 }));
    expect(onLanded).toHaveBeenCalledTimes(1);
    expect(state()).toBe('idle 0 0');
    fireEvent.lostPointerCapture(handle(), press(1));
    expect(state()).toBe('idle 0 0');
  });

  it('vibrates once when the handle snaps, and ignores a failing vibration', () => {
    setup();
    fireEvent.pointerDown(handle(), press(1, { clientX: START }));
    fireEvent.pointerMove(handle(), press(1, { clientX: START + MAX }));
    fireEvent.pointerMove(handle(), press(1, { clientX: START + MAX + 5 }));
    expect(vibrate).toHaveBeenCalledTimes(1);
    expect(vibrate).toHaveBeenCalledWith(50);
    vibrate.mockImplementation(() => {
      throw new Error('not allowed');
    });
    fireEvent.pointerMove(handle(), press(1, { clientX: START }));
    fireEvent.pointerMove(handle(), press(1, { clientX: START + MAX }));
    expect(state()).toBe(`snapped ${MAX} 100`);
  });

  it.each<[string, number]>([
    ['not moved at all', START],
    ['moved left', START - 80],
    ['short of the zone', START + 200],
  ])('springs back when released %s, then goes idle after 420 ms', (_, clientX) => {
    const { onLanded } = setup();
    fireEvent.pointerDown(handle(), press(1, { clientX: START }));
    fireEvent.pointerUp(handle(), press(1, { clientX }));
    expect(state()?.startsWith('returning')).toBe(true);
    act(() => vi.advanceTimersByTime(419));
    expect(state()?.startsWith('returning')).toBe(true);
    act(() => vi.advanceTimersByTime(1));
    expect(state()).toBe('idle 0 0');
    expect(onLanded).not.toHaveBeenCalled();
  });

  it('bounces the handle back over the spring time rather than jumping', () => {
    setup();
    fireEvent.pointerDown(handle(), press(1, { clientX: START }));
    fireEvent.pointerUp(handle(), press(1, { clientX: START + 200 }));
    expect(state()).toBe('returning 200 66');
    act(() => vi.advanceTimersByTime(100));
    const mid = Number(state()?.split(' ')[1]);
    expect(mid).toBeGreaterThan(0);
    expect(mid).toBeLessThan(200);
    act(() => vi.advanceTimersByTime(400));
    expect(state()).toBe('idle 0 0');
  });

  it('springs back at once with reduced motion', () => {
    preferReducedMotion(true);
    setup();
    fireEvent.pointerDown(handle(), press(1, { clientX: START }));
    fireEvent.pointerUp(handle(), press(1, { clientX: START + 200 }));
    expect(state()).toBe('returning 0 0');
    act(() => vi.advanceTimersByTime(0));
    expect(state()).toBe('idle 0 0');
  });

  it.each<[string, () => void]>([
    ['a pointer cancel', () => fireEvent.pointerCancel(handle(), press(1))],
    ['a lost capture', () => fireEvent.lostPointerCapture(handle(), press(1))],
  ])('%s springs the handle back without crossing', (_, end) => {
    const { onLanded } = setup();
    fireEvent.pointerDown(handle(), press(1, { clientX: START }));
    fireEvent.pointerMove(handle(), press(1, { clientX: START + MAX }));
    end();
    expect(state()?.startsWith('returning')).toBe(true);
    fireEvent.pointerUp(handle(), press(1, { clientX: START + MAX }));
    expect(onLanded).not.toHaveBeenCalled();
  });

  it.each<[string, () => void]>([
    ['the window is resized', () => window.dispatchEvent(new Event('resize'))],
    ['the window loses focus', () => window.dispatchEvent(new Event('blur'))],
    [
      'the document becomes hidden',
      () => {
        Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
        document.dispatchEvent(new Event('visibilitychange'));
      },
    ],
  ])('resets at once without crossing when %s', (_, happen) => {
    const { onLanded } = setup();
    fireEvent.pointerDown(handle(), press(1, { clientX: START }));
    fireEvent.pointerMove(handle(), press(1, { clientX: START + MAX }));
    act(happen);
    expect(state()).toBe('idle 0 0');
    fireEvent.pointerUp(handle(), press(1, { clientX: START + MAX }));
    expect(onLanded).not.toHaveBeenCalled();
    Reflect.deleteProperty(document, 'visibilityState');
  });

  it('resets when the reset key changes during a drag', () => {
    const { onLanded, view } = setup();
    fireEvent.pointerDown(handle(), press(1, { clientX: START }));
    fireEvent.pointerMove(handle(), press(1, { clientX: START + 100 }));
    view.rerender(<Harness resetKey="other" onLanded={onLanded} />);
    expect(state()).toBe('idle 0 0');
    fireEvent.pointerUp(handle(), press(1, { clientX: START + MAX }));
    expect(onLanded).not.toHaveBeenCalled();
  });

  it.each<[string, Partial<PointerEventInit>, boolean]>([
    ['a secondary pointer', { isPrimary: false }, false],
    ['another mouse button', { button: 2 }, false],
    ['a disabled handle', {}, true],
  ])('does not start for %s', (_, extra, disabled) => {
    setup({ disabled });
    fireEvent.pointerDown(handle(), press(1, { clientX: START, ...extra }));
    fireEvent.pointerMove(handle(), press(1, { clientX: START + 100 }));
    expect(state()).toBe('idle 0 0');
  });

  it('follows only the pointer that started the drag', () => {
    const { onLanded } = setup();
    fireEvent.pointerDown(handle(), press(1, { clientX: START }));
    fireEvent.pointerMove(handle(), press(2, { clientX: START + MAX }));
    fireEvent.pointerUp(handle(), press(2, { clientX: START + MAX }));
    expect(state()).toBe('dragging 0 0');
    expect(onLanded).not.toHaveBeenCalled();
  });
});

describe('drag to cross when the row reflows', () => {
  let observed: (() => void) | undefined;
  beforeEach(() => {
    observed = undefined;
    vi.stubGlobal(
      'ResizeObserver',
      class {
        constructor(callback: () => void) {
          observed = callback;
        }
        observe() {}
        disconnect() {}
      },
    );
  });

  it('keeps the drag when the parent resizes but the ends stay put', () => {
    setup();
    fireEvent.pointerDown(handle(), press(1, { clientX: START }));
    fireEvent.pointerMove(handle(), press(1, { clientX: START + 100 }));
    act(() => observed?.());
    expect(state()).toBe('dragging 100 33');
  });

  it('drops the drag when the ends moved since it began', () => {
    const { onLanded } = setup();
    fireEvent.pointerDown(handle(), press(1, { clientX: START }));
    fireEvent.pointerMove(handle(), press(1, { clientX: START + 100 }));
    stubBoxes({ origin: { x: 0, width: 32 }, target: { x: 240, width: 36 } });
    act(() => observed?.());
    expect(state()).toBe('idle 0 0');
    fireEvent.pointerUp(handle(), press(1, { clientX: START + MAX }));
    expect(onLanded).not.toHaveBeenCalled();
  });
});
