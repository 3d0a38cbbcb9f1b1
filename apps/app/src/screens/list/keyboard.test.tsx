// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, renderHook } from '@testing-library/react';
import { KEYBOARD_INSET, KEYBOARD_SPACE, keepRowAboveComposer, keyboardOffsets, useKeyboardInset } from './keyboard';

describe('keyboardOffsets', () => {
  it.each([
    ['no visual viewport', 800, null, [0, 0]],
    ['no keyboard', 800, { height: 800, offsetTop: 0 }, [0, 0]],
    ['a keyboard of 300 px', 800, { height: 500, offsetTop: 0 }, [300, 300]],
    ['a keyboard with the page pushed up', 800, { height: 500, offsetTop: 120 }, [180, 300]],
    ['a viewport taller than the window', 800, { height: 820, offsetTop: 0 }, [0, 0]],
  ] as const)('%s', (_, inner, viewport, expected) => {
    expect(keyboardOffsets(inner, viewport)).toEqual(expected);
  });
});

function box(top: number, bottom: number): DOMRect {
  return { top, bottom, left: 0, right: 0, width: 0, height: bottom - top, x: 0, y: top, toJSON: () => ({}) };
}

describe('keepRowAboveComposer', () => {
  afterEach(() => {
    document.body.innerHTML = '';
    vi.restoreAllMocks();
  });

  it.each([
    ['below the composer', 700, 62],
    ['just touching the clear line', 638, null],
    ['well above', 300, null],
  ])('scrolls a row %s only as far as needed', (_, rowBottom, scrolled) => {
    document.body.innerHTML = '<ul id="list"><li data-task-id="t1"></li></ul><div id="composer"></div>';
    const row = document.querySelector('li') as HTMLElement;
    const composer = document.getElementById('composer') as HTMLElement;
    vi.spyOn(row, 'getBoundingClientRect').mockReturnValue(box(rowBottom - 40, rowBottom));
    vi.spyOn(composer, 'getBoundingClientRect').mockReturnValue(box(650, 720));
    const scrollBy = vi.spyOn(window, 'scrollBy').mockImplementation(() => {});
    keepRowAboveComposer('t1', document.getElementById('list'), composer);
    if (scrolled === null) expect(scrollBy).not.toHaveBeenCalled();
    else expect(scrollBy).toHaveBeenCalledWith({ top: scrolled });
  });

  it('does nothing for a task whose row is not in the list', () => {
    document.body.innerHTML = '<ul id="list"></ul><div id="composer"></div>';
    const scrollBy = vi.spyOn(window, 'scrollBy').mockImplementation(() => {});
    keepRowAboveComposer('t1', document.getElementById('list'), document.getElementById('composer'));
    expect(scrollBy).not.toHaveBeenCalled();
  });
});

class FakeViewport extends EventTarget {
  width = 400;
  height = 800;
  offsetTop = 0;
}

describe('useKeyboardInset', () => {
  let viewport: FakeViewport;
  const root = document.documentElement.style;

  beforeEach(() => {
    vi.useFakeTimers();
    viewport = new FakeViewport();
    Object.defineProperty(window, 'visualViewport', { value: viewport, configurable: true });
    Object.defineProperty(window, 'innerHeight', { value: 800, configurable: true });
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    Reflect.deleteProperty(window, 'visualViewport');
  });

  it('follows the keyboard while composing and clears the offsets afterwards', () => {
    const onResize = vi.fn();
    const { rerender } = renderHook(({ composing }) => useKeyboardInset(composing, onResize), {
      initialProps: { composing: true },
    });
    expect([root.getPropertyValue(KEYBOARD_INSET), root.getPropertyValue(KEYBOARD_SPACE)]).toEqual(['0px', '0px']);

    // Two events in one frame are measured once.
    viewport.height = 500;
    viewport.offsetTop = 100;
    viewport.dispatchEvent(new Event('resize'));
    viewport.dispatchEvent(new Event('scroll'));
    act(() => vi.advanceTimersByTime(20));
    expect([root.getPropertyValue(KEYBOARD_INSET), root.getPropertyValue(KEYBOARD_SPACE)]).toEqual(['200px', '300px']);
    expect(onResize).toHaveBeenCalledTimes(1);

    // Scrolling the visual viewport moves it without resizing it.
    viewport.offsetTop = 0;
    viewport.dispatchEvent(new Event('scroll'));
    act(() => vi.advanceTimersByTime(20));
    expect(root.getPropertyValue(KEYBOARD_INSET)).toBe('300px');
    expect(onResize).toHaveBeenCalledTimes(1);

    rerender({ composing: false });
    expect([root.getPropertyValue(KEYBOARD_INSET), root.getPropertyValue(KEYBOARD_SPACE)]).toEqual(['', '']);
    viewport.height = 700;
    viewport.dispatchEvent(new Event('resize'));
    act(() => vi.advanceTimersByTime(20));
    expect(root.getPropertyValue(KEYBOARD_INSET)).toBe('');
  });

  it('sets nothing while not composing', () => {
    renderHook(() => useKeyboardInset(false, () => {}));
    expect(root.getPropertyValue(KEYBOARD_INSET)).toBe('');
  });
});
