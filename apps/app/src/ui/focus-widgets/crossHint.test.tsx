// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render } from '@testing-library/react';
import { useRef } from 'react';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { useCrossHint } from './crossHint';

function Probe({ on }: { on: boolean }) {
  const input = useRef<HTMLInputElement>(null);
  useCrossHint(input, on);
  return <input ref={input} aria-label="probe" />;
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

  const css = readFileSync(join(dirname(fileURLToPath(import.meta.url)), 'slider.css'), 'utf8');
  const block = /@keyframes cross-hint-move \{([\s\S]*?)\n\}/.exec(css)![1]!;
  const frames = Array.from(block.matchAll(/([\d.]+)% \{\s*transform: translateX\((-?[\d.]+)(?:px)?\);/g), (m) => ({
    at: Number(m[1]) / 100,
    x: Number(m[2]),
  }));

  it('moves one pixel per frame and never strays half a pixel from the smooth curve', () => {
    expect(frames[0]).toEqual({ at: 0, x: 0 });
    expect(frames.at(-1)).toEqual({ at: 1, x: 0 });
    // 12 out, 9 back, 3 home: one frame for each pixel of travel.
    expect(frames).toHaveLength(26);
    for (let i = 1; i < frames.length - 1; i++) {
      expect(frames[i]!.at).toBeGreaterThan(frames[i - 1]!.at);
      expect(Math.abs(frames[i]!.x - frames[i - 1]!.x)).toBe(1);
    }
    for (let t = 0; t <= 1; t += 0.001) {
      const shown = frames.filter((f) => f.at <= t).at(-1)!.x;
      expect(Math.abs(shown - smooth(t)), `at ${t.toFixed(3)}`).toBeLessThanOrEqual(0.52);
    }
  });

  it('holds each frame until the next one', () => {
    expect(css).toMatch(/animation: cross-hint-move 960ms step-end 1;/);
  });
});
