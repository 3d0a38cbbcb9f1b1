import { useCallback, useEffect, useRef, useState } from 'react';
import { phaseMs } from '@/ui/media';

export const REBOUND_MS = 420;

/** The ease-out bounce curve: 0 at x = 0, 1 at x = 1, with three shrinking bounces near the end. */
export function easeOutBounce(x: number): number {
  const n = 7.5625;
  const d = 2.75;
  if (x < 1 / d) return n * x * x;
  if (x < 2 / d) return n * (x - 1.5 / d) ** 2 + 0.75;
  if (x < 2.5 / d) return n * (x - 2.25 / d) ** 2 + 0.9375;
  return n * (x - 2.625 / d) ** 2 + 0.984375;
}

/** The value of a rebound that started at `start`, `elapsedMs` after it began. */
export function reboundValue(start: number, elapsedMs: number): number {
  const t = Math.min(1, Math.max(0, elapsedMs / REBOUND_MS));
  return t >= 1 ? 0 : start * (1 - easeOutBounce(t));
}

export type BounceBack = [progress: number, set: (value: number) => void, rebound: () => void];

/**
 * Progress of a slide (0..100) that springs back to 0 with a bounce when released. The current
 * value is kept outside the drawn state too, so a rebound starts from where the thumb really is
 * even before React has drawn the last change.
 */
export function useBounceBack(): BounceBack {
  const [progress, setProgress] = useState(0);
  const current = useRef(0);
  const frame = useRef<number | null>(null);

  const cancel = useCallback(() => {
    if (frame.current !== null) {
      cancelAnimationFrame(frame.current);
      frame.current = null;
    }
  }, []);

  const apply = useCallback((value: number) => {
    current.current = value;
    setProgress(value);
  }, []);

  const set = useCallback(
    (value: number) => {
      cancel();
      apply(value);
    },
    [cancel, apply],
  );

  const rebound = useCallback(() => {
    cancel();
    const start = current.current;
    if (start === 0 || phaseMs(REBOUND_MS) === 0) {
      apply(0);
      return;
    }
    const began = performance.now();
    const step = () => {
      const value = reboundValue(start, performance.now() - began);
      apply(value);
      frame.current = value === 0 ? null : requestAnimationFrame(step);
    };
    frame.current = requestAnimationFrame(step);
  }, [cancel, apply]);

  useEffect(() => cancel, [cancel]);

  return [progress, set, rebound];
}
