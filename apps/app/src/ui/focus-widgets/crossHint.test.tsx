// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render } from '@testing-library/react';
import { useRef } from 'react';
import { HINT_MOVE_MS, HINT_STILL_MS, useCrossHint } from './crossHint';

function Probe({ on }: { on: boolean }) {
  const input = useRef<HTMLInputElement>(null);
  const thumb = useRef<HTMLSpanElement>(null);
  useCrossHint(input, thumb, on);
  return (
    <>
      <input ref={input} aria-label="probe" />
      <span ref={thumb} data-testid="stand-in" />
    </>
  );
}

function reduceMotion(reduce: boolean) {
  vi.stubGlobal('matchMedia', (query: string) => ({
    matches: reduce && query.includes('reduce'),
    media: query,
    addEventListener: () => undefined,
    removeEventListener: () => undefined,
  }));
}

const running = () => document.querySelector('input')!.hasAttribute('data-hint-run');

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('the idle slider nudge', () => {
  it('marks the input only for the moving part of each 8-second loop', () => {
    vi.useFakeTimers();
    reduceMotion(false);
    const { rerender } = render(<Probe on />);
    const at = (ms: number) => act(() => vi.advanceTimersByTime(ms));
    const timeline: [number, boolean][] = [];
    for (const step of [3199, 1, 959, 1, 7039, 1, 960]) {
      at(step);
      timeline.push([step, running()]);
    }
    expect(timeline.map(([, r]) => r)).toEqual([false, true, true, false, false, true, false]);
    at(3000);
    rerender(<Probe on={false} />);
    expect(running()).toBe(false);
    at(20000);
    expect(running()).toBe(false);
  });

  it('never marks it when the user asks for less motion', () => {
    vi.useFakeTimers();
    reduceMotion(true);
    render(<Probe on />);
    act(() => vi.advanceTimersByTime(20000));
    expect(running()).toBe(false);
  });
});

describe('the nudge drawn in whole pixels', () => {
  // CSS ease-in-out: cubic-bezier(0.42, 0, 0.58, 1), applied to each third of the motion.
  const bezier = (a: number, b: number, t: number) => 3 * (1 - t) ** 2 * t * a + 3 * (1 - t) * t * t * b + t ** 3;
  const ease = (x: number) => {
    let lo = 0;
    let hi = 1;
    for (let i = 0; i < 50; i++) {
      const mid = (lo + hi) / 2;
      if (bezier(0.42, 0.58, mid) < x) lo = mid;
      else hi = mid;
    }
    return bezier(0, 1, (lo + hi) / 2);
  };
  const legs: [number, number][] = [
    [0, 12],
    [12, 3],
    [3, 0],
  ];
  const smooth = (t: number) => {
    const leg = Math.min(2, Math.floor(t * 3));
    const [from, to] = legs[leg]!;
    return from + (to - from) * ease(t * 3 - leg);
  };

  it('moves the stand-in one pixel per frame, never half a pixel from the smooth curve, and only while marked', () => {
    vi.useFakeTimers();
    reduceMotion(false);
    render(<Probe on />);
    const stand = document.querySelector<HTMLElement>('[data-testid="stand-in"]')!;
    const shown = () => Number(/translateX\((-?\d+)px\)/.exec(stand.style.transform)?.[1] ?? 0);
    act(() => vi.advanceTimersByTime(HINT_STILL_MS));
    const seen: number[] = [];
    for (let ms = 0; ms <= HINT_MOVE_MS; ms++) {
      expect(running(), `at ${ms} ms`).toBe(ms < HINT_MOVE_MS);
      expect(Math.abs(shown() - smooth(ms / HINT_MOVE_MS)), `at ${ms} ms`).toBeLessThanOrEqual(0.52);
      seen.push(shown());
      act(() => vi.advanceTimersByTime(1));
    }
    // 12 out, 9 back, 3 home: one frame for each pixel of travel, each one pixel from the last.
    const frames = seen.filter((x, i) => i > 0 && x !== seen[i - 1]);
    expect(frames).toHaveLength(24);
    expect(frames.map((x, i) => Math.abs(x - (i ? frames[i - 1]! : 0)))).toEqual(Array(24).fill(1));
    expect(stand.style.transform).toBe('');
  });
});
