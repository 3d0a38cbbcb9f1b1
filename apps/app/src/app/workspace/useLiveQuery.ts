import { liveQuery } from 'dexie';
import { useCallback, useEffect, useRef, useState, type DependencyList } from 'react';
import { replaceEqualDeep } from './replaceEqualDeep';

export type LiveResult<T> =
  { data: T; error?: undefined } | { error: Error; data?: undefined } | { data?: undefined; error?: undefined };

export type LiveQuery<T> = LiveResult<T> & {
  /**
   * Shows `value`, the answer the query is about to read back after a write, when the query still
   * holds `before` (what it answered before that write): one that has answered since is at least as
   * new. The query's next answer keeps its parts that are equal.
   */
  answered: (before: T, value: T) => void;
};

const sameDeps = (a: DependencyList, b: DependencyList) =>
  a.length === b.length && a.every((d, i) => Object.is(d, b[i]));

/**
 * Follows a query over the local database: {} before the first answer, then {data} after each
 * committed change it read, or {error}. Equal answers keep the previous objects. An `initial`
 * answer read just before (by the start-up) is shown until the query's own first answer, for the
 * dependencies it was given with.
 */
export function useLiveQuery<T>(querier: () => Promise<T> | T, deps: DependencyList, initial?: T): LiveQuery<T> {
  const [state, setState] = useState<LiveResult<T>>(() => (initial === undefined ? {} : { data: initial }));
  const seededFor = useRef<DependencyList | null>(initial === undefined ? null : deps);
  useEffect(() => {
    // The initial answer survives a remount of the same query (a development double mount), not a new query.
    if (!seededFor.current || !sameDeps(seededFor.current, deps)) {
      seededFor.current = null;
      setState({});
    }
    const subscription = liveQuery(querier).subscribe({
      next: (value) =>
        setState((previous) => {
          if (previous.error === undefined && 'data' in previous) {
            const shared = replaceEqualDeep(previous.data, value);
            if (shared === previous.data) return previous;
            return { data: shared };
          }
          return { data: value };
        }),
      error: (error: unknown) => setState({ error: error instanceof Error ? error : new Error(String(error)) }),
    });
    return () => subscription.unsubscribe();
    // The caller's dependency list decides when the query is replaced.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);
  const answered = useCallback((before: T, value: T) => {
    setState((previous) => {
      if (previous.error !== undefined || !('data' in previous) || previous.data !== before) return previous;
      const shared = replaceEqualDeep(previous.data, value);
      return shared === previous.data ? previous : { data: shared };
    });
  }, []);
  return { ...state, answered };
}
