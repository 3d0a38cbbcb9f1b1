import { useCallback, useEffect, useRef, useState } from 'react';
import type { FocusAction, FocusSnapshot, FocusTotals, QuorvMiniFocus } from '@/desktop-contracts';

export const COULD_NOT_CONNECT = 'Could not connect. Open Quorvanel to try again.';
export const COULD_NOT_SAVE = 'Could not save this task.';

const messageOf = (failure: unknown) => (failure instanceof Error ? failure.message : COULD_NOT_SAVE);

/** The panel's picture of the pass: the latest snapshot and what the user is doing with it. */
export function useMiniFocus(bridge: QuorvMiniFocus) {
  const [snapshot, setSnapshot] = useState<FocusSnapshot | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState('');
  const [inFlight, setInFlight] = useState(false);
  const [finished, setFinished] = useState<FocusTotals | null>(null);
  // Read and set in one step, so a second tap in the same moment is refused before any render.
  const flight = useRef(false);
  const latest = useRef(snapshot);
  latest.current = snapshot;

  useEffect(() => {
    let heard = false;
    let live = true;
    const stop = bridge.onSnapshot((value) => {
      heard = true;
      setSnapshot(value);
      setLoading(false);
    });
    bridge.getSnapshot().then(
      (value) => {
        // An event that came first is newer than this answer.
        if (!live || heard) return;
        setSnapshot(value);
        setLoading(false);
      },
      () => {
        if (!live) return;
        setLoading(false);
        setError(COULD_NOT_CONNECT);
      },
    );
    return () => {
      live = false;
      stop();
    };
  }, [bridge]);

  const send = useCallback(
    (kind: FocusAction['kind'], continueLater?: boolean) => {
      const s = latest.current!;
      const action: FocusAction = { workspaceId: s.workspaceId, passId: s.passId!, taskId: s.taskId!, kind };
      if (continueLater !== undefined) action.continueLater = continueLater;
      return bridge.submit(action);
    },
    [bridge],
  );

  const toggleTimer = useCallback(async () => {
    const s = latest.current;
    if (!s || s.phase !== 'focus' || !s.taskId || !s.passId) return;
    setError('');
    try {
      await send(s.focusStartedAt ? 'pause' : 'resume');
    } catch (failure) {
      setError(messageOf(failure));
    }
  }, [send]);

  /** Cross off in phase focus; Done or More to do in phase crossed. Answers whether it was applied. */
  const answer = useCallback(
    async (more: boolean): Promise<boolean> => {
      const s = latest.current;
      if (!s?.taskId || !s.passId || flight.current || s.busy) return false;
      flight.current = true;
      setInFlight(true);
      setError('');
      const crossed = s.phase === 'crossed';
      const show = crossed && !more ? s.totals : null;
      try {
        await send(crossed ? 'advance' : 'cross', crossed && more);
        if (show) setFinished(show);
        return true;
      } catch (failure) {
        setError(messageOf(failure));
        return false;
      } finally {
        flight.current = false;
        setInFlight(false);
      }
    },
    [send],
  );

  return {
    snapshot,
    loading,
    error,
    setError,
    inFlight,
    finished,
    closeFinished: useCallback(() => setFinished(null), []),
    toggleTimer,
    answer,
  };
}
