import { useSyncExternalStore } from 'react';

export const WIDE_QUERY = '(min-width: 768px)';
export const NARROW_QUERY = '(max-width: 767px)';
// Dialogs and editors become bottom sheets under this condition.
export const SHEET_QUERY = '(max-width: 767px), (hover: none) and (pointer: coarse)';
export const REDUCED_MOTION_QUERY = '(prefers-reduced-motion: reduce)';

// One MediaQueryList per query, shared by every hook: a list of rows each asking the same query
// would otherwise build a new list on every render (matchMedia is not cheap). A replaced
// window.matchMedia (tests) starts a new cache.
let cache: { source: typeof window.matchMedia; lists: Map<string, MediaQueryList> } | null = null;

function listOf(query: string): MediaQueryList | null {
  if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return null;
  const source = window.matchMedia;
  if (cache?.source !== source) cache = { source, lists: new Map() };
  let list = cache.lists.get(query);
  if (!list) {
    list = source.call(window, query);
    cache.lists.set(query, list);
  }
  return list;
}

function matches(query: string): boolean {
  return listOf(query)?.matches ?? false;
}

export function useMediaQuery(query: string): boolean {
  return useSyncExternalStore(
    (notify) => {
      const list = listOf(query);
      if (!list) return () => {};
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
