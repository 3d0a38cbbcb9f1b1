import { liveQuery } from 'dexie';
import { useEffect, useState, type DependencyList } from 'react';
import { replaceEqualDeep } from './replaceEqualDeep';

export type LiveResult<T> =
  { data: T; error?: undefined } | { error: Error; data?: undefined } | { data?: undefined; error?: undefined };

/**
 * Follows a query over the local database: {} before the first answer, then {data} after each
 * committed change it read, or {error}. Equal answers keep the previous objects.
 */
export function useLiveQuery<T>(querier: () => Promise<T> | T, deps: DependencyList): LiveResult<T> {
  const [state, setState] = useState<LiveResult<T>>({});
  useEffect(() => {
    setState({});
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
  return state;
}
