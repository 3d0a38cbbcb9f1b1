// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, renderHook } from '@testing-library/react';
import { reboundValue, useBounceBack } from './bounceBack';

function preferReducedMotion(reduce: boolean) {
  vi.stubGlobal('matchMedia', (query: string) => ({
    matches: reduce && query.includes('reduce'),
    media: query,
    addEventListener: () => {},
    removeEventListener: () => {},
  }));
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'performance'] });
  preferReducedMotion(false);
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const value = (result: { current: ReturnType<typeof useBounceBack> }) => result.current[0];

describe('useBounceBack', () => {
  it('springs back from the current value to 0 over 420 ms on the bounce curve, then stops', () => {
    const { result } = renderHook(() => useBounceBack());
    act(() => result.current[1](80));
    act(() => result.current[2]());
    expect(value(result)).toBe(80);

    act(() => vi.advanceTimersByTime(208));
    const mid = value(result);
    expect(mid).toBeLessThan(80);
    expect(mid).toBeGreaterThan(0);
    // Fake frames land every 16 ms, so the 13th is exactly 208 ms in.
    expect(mid).toBeCloseTo(reboundValue(80, 208), 6);

    act(() => vi.advanceTimersByTime(300));
    expect(value(result)).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('sets 0 at once, without frames, from 0 or when the user prefers reduced motion', () => {
    preferReducedMotion(true);
    const { result } = renderHook(() => useBounceBack());
    act(() => result.current[1](60));
    act(() => result.current[2]());
    expect(value(result)).toBe(0);
    expect(vi.getTimerCount()).toBe(0);

    preferReducedMotion(false);
    act(() => result.current[2]());
    expect(vi.getTimerCount()).toBe(0);
  });

  it('set cancels a running rebound and holds its value', () => {
    const { result } = renderHook(() => useBounceBack());
    act(() => result.current[1](90));
    act(() => result.current[2]());
    act(() => vi.advanceTimersByTime(100));
    act(() => result.current[1](30));
    act(() => vi.advanceTimersByTime(600));
    expect(value(result)).toBe(30);
  });

  it('a second rebound restarts from where the first one had got to', () => {
    const { result } = renderHook(() => useBounceBack());
    act(() => result.current[1](100));
    act(() => result.current[2]());
    act(() => vi.advanceTimersByTime(64));
    const reached = value(result);
    act(() => result.current[2]());
    expect(value(result)).toBe(reached);
    act(() => vi.advanceTimersByTime(440));
    expect(value(result)).toBe(0);
  });

  it('unmounting cancels the animation', () => {
    const { result, unmount } = renderHook(() => useBounceBack());
    act(() => result.current[1](50));
    act(() => result.current[2]());
    expect(vi.getTimerCount()).toBe(1);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
