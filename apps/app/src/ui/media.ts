import { useSyncExternalStore } from 'react';

export const WIDE_QUERY = '(min-width: 768px)';
export const NARROW_QUERY = '(max-width: 767px)';
// Dialogs and editors become bottom sheets under this condition.
export const SHEET_QUERY = '(max-width: 767px), (hover: none) and (pointer: coarse)';
export const REDUCED_MOTION_QUERY = '(prefers-reduced-motion: reduce)';

function matches(query: string): boolean {
  return typeof window !== 'undefined' && typeof window.matchMedia === 'function'
    ? window.matchMedia(query).matches
    : false;
}

export function useMediaQuery(query: string): boolean {
  return useSyncExternalStore(
    (notify) => {
      if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return () => {};
      const list = window.matchMedia(query);
      list.addEventListener('change', notify);
      return () => list.removeEventListener('change', notify);
    },
    () => matches(query),
    () => false,
  );
}

// Animation and phase timers run for 0 ms under reduced motion; reading times (long press,
// pick delay, notices) do not go through here.
export function phaseMs(ms: number): number {
  return matches(REDUCED_MOTION_QUERY) ? 0 : ms;
}
