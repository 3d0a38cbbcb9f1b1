import { useEffect, type RefObject } from 'react';
import { REDUCED_MOTION_QUERY, useMediaQuery } from '@/ui';

/** The hint's loop: still for 40 %, the nudge over the next 12 %, still for the rest. */
export const HINT_LOOP_MS = 8000;
export const HINT_STILL_MS = 3200;
export const HINT_MOVE_MS = 960;

/**
 * Plays the idle thumb's nudge once per loop by marking the input for the moving part only.
 * An endless CSS loop keeps the page drawing frames through the still parts too, which costs a
 * whole core where the window is composited in software.
 */
export function useCrossHint(input: RefObject<HTMLInputElement | null>, on: boolean): void {
  const reduced = useMediaQuery(REDUCED_MOTION_QUERY);
  const active = on && !reduced;
  useEffect(() => {
    const element = input.current;
    if (!active || !element) return;
    let timer = 0;
    const still = (delay: number) => {
      element.removeAttribute('data-hint-run');
      timer = window.setTimeout(move, delay);
    };
    const move = () => {
      element.setAttribute('data-hint-run', '');
      timer = window.setTimeout(() => still(HINT_LOOP_MS - HINT_MOVE_MS), HINT_MOVE_MS);
    };
    still(HINT_STILL_MS);
    return () => {
      window.clearTimeout(timer);
      element.removeAttribute('data-hint-run');
    };
  }, [input, active]);
}
