import { useEffect, type RefObject } from 'react';
import { REDUCED_MOTION_QUERY, useMediaQuery } from '@/ui';

/** The hint's loop: still for 40 %, the nudge over the next 12 %, still for the rest. */
export const HINT_LOOP_MS = 8000;
export const HINT_STILL_MS = 3200;
export const HINT_MOVE_MS = 960;

// The nudge: 12 px out, back to 3 px, home, each leg a third of the motion on CSS's ease-in-out.
const LEGS: readonly [number, number][] = [
  [0, 12],
  [12, 3],
  [3, 0],
];
const bezier = (a: number, b: number, t: number) => 3 * (1 - t) ** 2 * t * a + 3 * (1 - t) * t * t * b + t ** 3;

/** The share of a leg's time at which ease-in-out has covered `progress` of its way. */
function easeInOutTimeOf(progress: number): number {
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 40; i++) {
    const mid = (lo + hi) / 2;
    if (bezier(0, 1, mid) < progress) lo = mid;
    else hi = mid;
  }
  return bezier(0.42, 0.58, (lo + hi) / 2);
}

/**
 * The nudge as one frame per whole pixel of travel, [ms from its start, px]: each frame starts
 * where the smooth curve crosses the half pixel, so the thumb is never half a pixel off it.
 */
export const HINT_FRAMES: readonly (readonly [number, number])[] = LEGS.flatMap(([from, to], leg) => {
  const step = Math.sign(to - from);
  const frames: [number, number][] = [];
  for (let px = from + step; px !== to + step; px += step) {
    const share = easeInOutTimeOf((px - step / 2 - from) / (to - from));
    frames.push([Math.ceil(((leg + share) * HINT_MOVE_MS) / LEGS.length), px]);
  }
  return frames;
});

/**
 * Plays the idle thumb's nudge once per loop: the input is marked for the moving part only (its
 * thumb then hides behind the moving stand-in), and the stand-in is moved by a timer to each
 * frame. A CSS animation would draw the page at the display's rate for the whole second, and
 * without a compositor every one of those frames is a rendering update: most of them would change
 * nothing the eye could see, and an endless loop would draw through the still parts too.
 */
export function useCrossHint(
  input: RefObject<HTMLInputElement | null>,
  thumb: RefObject<HTMLElement | null>,
  on: boolean,
): void {
  const reduced = useMediaQuery(REDUCED_MOTION_QUERY);
  const active = on && !reduced;
  useEffect(() => {
    const element = input.current;
    const stand = thumb.current;
    if (!active || !element || !stand) return;
    let timers: number[] = [];
    const clear = () => {
      timers.forEach((t) => window.clearTimeout(t));
      timers = [];
    };
    const place = (px: number) => {
      stand.style.transform = px === 0 ? '' : `translateX(${px}px)`;
    };
    const still = (delay: number) => {
      element.removeAttribute('data-hint-run');
      place(0);
      timers = [window.setTimeout(move, delay)];
    };
    const move = () => {
      // A focused or pressed input shows its own thumb (the stand-in stays hidden): skip this loop.
      if (element.matches(':focus, :active')) {
        still(HINT_LOOP_MS);
        return;
      }
      element.setAttribute('data-hint-run', '');
      timers = HINT_FRAMES.map(([at, px]) => window.setTimeout(() => place(px), at));
      timers.push(window.setTimeout(() => still(HINT_LOOP_MS - HINT_MOVE_MS), HINT_MOVE_MS));
    };
    still(HINT_STILL_MS);
    return () => {
      clear();
      element.removeAttribute('data-hint-run');
      stand.style.transform = '';
    };
  }, [input, thumb, active]);
}
