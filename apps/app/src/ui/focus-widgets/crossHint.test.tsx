// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render } from '@testing-library/react';
import { useRef } from 'react';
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
