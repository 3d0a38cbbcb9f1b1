import { useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';
import { ensureLocalRows, keepLinkedTasks, openOfflineDb, startContinuityLoop } from '@/store';
import { TooltipProvider } from '@/ui';
import { DesktopUpdateBanner } from '@/update';
import { FALLBACK_FAILURE, ShellSlotsContext, type ShellSlotsValue } from './account-shell/context';
import { signIn } from './account-shell/signIn';
import { accountLabel, blockedEntry, loadShellQuery, syncStatus } from './account-shell/status';
import { useLiveQuery } from './workspace';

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

/**
 * Prepares the device database before any screen reads it, keeps the workspace in sync, and
 * hands the account's status, menu and notices to the layout through its slots.
 */
export function AccountShell({ children }: { children: ReactNode }) {
  const [ready, setReady] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [confirming, setConfirming] = useState<string | null>(null);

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

  // Nothing is read before the start-up prepared the database.
  const { data: query } = useLiveQuery(() => (ready ? loadShellQuery() : undefined), [ready]);

  const guard = useCallback(async (operation: () => Promise<unknown>) => {
    setError(null);
    try {
      await operation();
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : FALLBACK_FAILURE);
    }
  }, []);
  const runSignIn = useCallback(() => signIn(), []);

  const slots = useMemo<ShellSlotsValue | null>(() => {
    if (!query) return null;
    const blocked = blockedEntry(query.pending);
    return {
      query,
      blocked,
      status: syncStatus(query, blocked),
      accountLabel: accountLabel(query),
      shellError: error,
      // The confirmation belongs to one blocked change; another one on display starts unconfirmed.
      confirming: blocked && confirming === blocked.id ? confirming : null,
      setConfirming,
      guard,
      signIn: runSignIn,
    };
  }, [query, error, confirming, guard, runSignIn]);

  if (!ready) return <main role="status">{error ?? 'Opening local workspace…'}</main>;
  return (
    <TooltipProvider>
      <ShellSlotsContext.Provider value={slots}>
        <DesktopUpdateBanner />
        {children}
      </ShellSlotsContext.Provider>
    </TooltipProvider>
  );
}
