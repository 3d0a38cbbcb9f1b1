import { useEffect, useState, type ReactNode } from 'react';
import { ensureLocalRows, keepLinkedTasks, openOfflineDb, startContinuityLoop } from '@/store';

/** Task titles carried in the address ("?task=…"), removed from it so a reload does not add them again. */
export function takeLinkedTasks(): string[] {
  const url = new URL(window.location.href);
  const titles = url.searchParams.getAll('task');
  if (titles.length > 0) {
    url.searchParams.delete('task');
    window.history.replaceState(window.history.state, '', url);
  }
  return titles;
}

/** Prepares the device database before any screen reads it, then keeps the workspace in sync. */
export function AccountShell({ children }: { children: ReactNode }) {
  const [ready, setReady] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let mounted = true;
    let stopLoop: (() => void) | undefined;
    const titles = takeLinkedTasks();
    (async () => {
      try {
        await openOfflineDb();
        await ensureLocalRows();
      } catch (failure) {
        if (mounted) setError(failure instanceof Error ? failure.message : String(failure));
        return;
      }
      try {
        await keepLinkedTasks(titles);
      } catch (failure) {
        console.warn('Could not keep the linked tasks', failure);
      }
      if (!mounted) return;
      setReady(true);
      stopLoop = startContinuityLoop();
    })();
    return () => {
      mounted = false;
      stopLoop?.();
    };
  }, []);

  if (!ready) return <main role="status">{error ?? 'Opening local workspace…'}</main>;
  return <>{children}</>;
}
