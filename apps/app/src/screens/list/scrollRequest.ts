import { useCallback, useLayoutEffect, useRef } from 'react';
import type { Task } from '@/domain';

/**
 * A pending scroll to a task's row: dropped while choosing, otherwise carried out once the task is in
 * the workspace, ahead of the next frame. It is checked as each change of the tasks is committed and
 * runs right after that commit, so the frame that first paints the task is scrolled to it, with the
 * rows drawn there (a scroll from an animation frame would show only in the frame after).
 * Returns the request; a new request replaces one still pending.
 */
export function useScrollRequest(
  tasks: readonly Task[],
  choosing: boolean,
  scroll: (taskId: string) => void,
): (taskId: string) => void {
  const pending = useRef<string | null>(null);
  const queued = useRef(false);
  const latest = useRef({ tasks, choosing, scroll });
  latest.current = { tasks, choosing, scroll };

  // Whether the pending request can run now; a request made while choosing is dropped.
  const ready = useCallback((): string | null => {
    const id = pending.current;
    if (!id) return null;
    if (latest.current.choosing) {
      pending.current = null;
      return null;
    }
    return latest.current.tasks.some((task) => task.id === id) ? id : null;
  }, []);

  // Out of the commit, which cannot draw the rows at the new place at once.
  const check = useCallback(() => {
    if (queued.current || !ready()) return;
    queued.current = true;
    queueMicrotask(() => {
      queued.current = false;
      const id = ready();
      if (!id) return;
      pending.current = null;
      latest.current.scroll(id);
    });
  }, [ready]);

  useLayoutEffect(check, [tasks, choosing, check]);

  return useCallback(
    (taskId: string) => {
      pending.current = taskId;
      check();
    },
    [check],
  );
}
