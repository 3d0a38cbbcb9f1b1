import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { startContinuityLoop } from '@/store';
import { TooltipProvider } from '@/ui';
import { DesktopUpdateHost } from '@/update';
import { FALLBACK_FAILURE, ShellSlotsContext, type ShellSlotsValue } from './account-shell/context';
import { signIn } from './account-shell/signIn';
import { dropFirstFrame } from './firstFrame';
import { accountLabel, loadGuestSummary, loadShellQuery, syncStatus, type GuestSummary } from './account-shell/status';
import { startLocalWorkspace, takeLinkedTasks, type FirstReads } from './startup';

export { takeLinkedTasks };
import { FirstViewContext, useLiveQuery } from './workspace';

/**
 * Prepares the device database before any screen reads it, keeps the workspace in sync, and
 * hands the account's status, menu and notices to the layout through its slots. `start` is the
 * start-up the entry began before rendering; without it the shell begins its own.
 */
export function AccountShell({ children, start }: { children: ReactNode; start?: Promise<FirstReads> }) {
  const [first, setFirst] = useState<FirstReads | null>(null);
  const [error, setError] = useState<string | null>(null);
  const begun = useRef(start);

  useEffect(() => {
    let mounted = true;
    let stopLoop: (() => void) | undefined;
    begun.current ??= startLocalWorkspace(takeLinkedTasks());
    begun.current.then(
      (reads) => {
        if (!mounted) return;
        setFirst(reads);
        stopLoop = startContinuityLoop();
      },
      (failure: unknown) => {
        if (mounted) setError(failure instanceof Error ? failure.message : String(failure));
      },
    );
    return () => {
      mounted = false;
      stopLoop?.();
    };
  }, []);

  // A failure to show instead of the list: the picture of the list must not cover it.
  useLayoutEffect(() => {
    if (error) dropFirstFrame();
  }, [error]);

  if (!first) return <main role="status">{error ?? 'Opening local workspace…'}</main>;
  return (
    <ReadyShell first={first} error={error} setError={setError}>
      {children}
    </ReadyShell>
  );
}

const noGuest = (): Promise<GuestSummary | undefined> => Promise.resolve(undefined);

interface ReadyShellProps {
  first: FirstReads;
  error: string | null;
  setError: (error: string | null) => void;
  children: ReactNode;
}

function ReadyShell({ first, error, setError, children }: ReadyShellProps) {
  const [confirming, setConfirming] = useState<string | null>(null);
  const { data: main } = useLiveQuery(loadShellQuery, [], first.shell);
  // The guest row matters only to a signed-in user (the combine offer), and seldom changes.
  const signedIn = !!main?.s.user;
  const { data: guest } = useLiveQuery(signedIn ? loadGuestSummary : noGuest, [signedIn], first.guest);
  const query = useMemo(() => (main && guest ? { ...main, guest } : main), [main, guest]);

  const guard = useCallback(
    async (operation: () => Promise<unknown>) => {
      setError(null);
      try {
        await operation();
      } catch (failure) {
        setError(failure instanceof Error ? failure.message : FALLBACK_FAILURE);
      }
    },
    [setError],
  );
  const runSignIn = useCallback(() => signIn(), []);

  const slots = useMemo<ShellSlotsValue | null>(() => {
    if (!query) return null;
    const { blocked } = query;
    return {
      query,
      blocked,
      status: syncStatus(query),
      accountLabel: accountLabel(query),
      shellError: error,
      // The confirmation belongs to one blocked change; another one on display starts unconfirmed.
      confirming: blocked && confirming === blocked.id ? confirming : null,
      setConfirming,
      guard,
      signIn: runSignIn,
    };
  }, [query, error, confirming, guard, runSignIn]);

  return (
    <TooltipProvider>
      <ShellSlotsContext.Provider value={slots}>
        <FirstViewContext.Provider value={first.view}>
          <DesktopUpdateHost>{children}</DesktopUpdateHost>
        </FirstViewContext.Provider>
      </ShellSlotsContext.Provider>
    </TooltipProvider>
  );
}
