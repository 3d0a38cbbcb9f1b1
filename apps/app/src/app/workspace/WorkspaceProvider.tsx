import { useCallback, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import {
  isVersionedPassKind,
  localDate,
  nextPickStep,
  recomputeWeekScores,
  type WorkspaceAction,
  type WorkspaceDocument,
} from '@/domain';
import { clearStartingPoint, runAction, storeOnboarding, type OnboardingValue } from '@/store';
import { dropFirstFrame } from '../firstFrame';
import { useClock } from './clock';
import { FirstViewContext } from './firstView';
import { WorkspaceContext, WorkspaceStatusStore, type WorkspaceContextValue } from './context';
import { useLiveQuery } from './useLiveQuery';
import { buildTaskIndex, indexActiveSchedules, loadWorkspaceView } from './view';

const QUIET_KINDS = new Set(['pause', 'resume', 'note']);
export const SAVE_FAILED = 'Could not save on this device';

const messageOf = (error: unknown): string => (error instanceof Error ? error.message : SAVE_FAILED);

/** Steps of a shared pass are stamped with the version they were made against. */
function withSharedPassVersion(action: WorkspaceAction, local: WorkspaceDocument): WorkspaceAction {
  const pass = local.pass;
  if (!pass || pass.version === undefined || !isVersionedPassKind(action.kind)) return action;
  return { passId: pass.id, expectedPassVersion: pass.version, ...action } as WorkspaceAction;
}

function persistStorage(): void {
  try {
    void navigator.storage?.persist?.().catch(() => undefined);
  } catch {
    // Persistence is a wish, not a requirement.
  }
}

export function WorkspaceProvider({ children }: { children: ReactNode }) {
  const live = useLiveQuery(loadWorkspaceView, [], useContext(FirstViewContext));
  const view = live.data;
  const now = useClock();
  const [status] = useState(() => new WorkspaceStatusStore());
  const busyRef = useRef(0);
  const viewRef = useRef(view);
  viewRef.current = view;

  const changeBusy = useCallback(
    (delta: number) => {
      busyRef.current += delta;
      status.set({ busy: busyRef.current > 0 });
    },
    [status],
  );
  const setError = useCallback((error: string | null) => status.set({ error }), [status]);

  const { answered } = live;
  const rowId = view?.id;
  useEffect(() => setError(null), [rowId, setError]);

  const run = useCallback(
    async (action: WorkspaceAction): Promise<WorkspaceDocument | undefined> => {
      const current = viewRef.current;
      if (!current) return undefined;
      const quiet = QUIET_KINDS.has(action.kind);
      if (!quiet) changeBusy(1);
      setError(null);
      try {
        const result = await runAction(current.id, withSharedPassVersion(action, current.local));
        // Shown now rather than when the live query has read the row back: that read costs as much
        // as the action again on a long list. Only where the rest of the view cannot have changed
        // with it (the starting point follows the pass; setup moves the onboarding on).
        if (action.kind !== 'setup' && result.pass === current.local.pass && !current.startingPoint)
          answered(current, { ...current, local: result });
        if (action.kind === 'setup') persistStorage();
        return result;
      } catch (failure) {
        setError(messageOf(failure));
        return undefined;
      } finally {
        if (!quiet) changeBusy(-1);
      }
    },
    [changeBusy, setError, answered],
  );

  const saveOnboarding = useCallback(
    async (value: OnboardingValue): Promise<boolean> => {
      const current = viewRef.current;
      if (!current) return false;
      try {
        await storeOnboarding(current.id, value);
        return true;
      } catch (failure) {
        setError(messageOf(failure));
        return false;
      }
    },
    [setError],
  );

  const compareNext = useCallback(async (): Promise<boolean> => {
    const current = viewRef.current;
    const pass = current?.local.pass;
    if (!current || !pass || busyRef.current !== 0) return false;
    setError(null);
    try {
      await clearStartingPoint(current.id, pass.id);
      return true;
    } catch (failure) {
      setError(messageOf(failure));
      return false;
    }
  }, [setError]);

  const pick = useCallback(
    async (taskId: string): Promise<WorkspaceDocument | undefined> => {
      const current = viewRef.current;
      if (!current || busyRef.current !== 0) return undefined;
      changeBusy(1);
      setError(null);
      try {
        let doc = current.local;
        let budget = doc.tasks.length + 1;
        for (let step = nextPickStep(doc, taskId); step && budget > 0; step = nextPickStep(doc, taskId)) {
          budget -= 1;
          doc = await runAction(current.id, withSharedPassVersion(step as WorkspaceAction, doc));
        }
        const pass = doc.pass;
        if (pass && pass.phase === 'choosing' && pass.dots.includes(taskId))
          await clearStartingPoint(current.id, pass.id);
        return doc;
      } catch (failure) {
        setError(messageOf(failure));
        return undefined;
      } finally {
        changeBusy(-1);
      }
    },
    [changeBusy, setError],
  );

  const clearError = useCallback(() => setError(null), [setError]);

  const local = view?.local;
  const today = local ? localDate(now, local.timezone) : undefined;
  const workspace = useMemo(() => {
    if (!local) return undefined;
    const copy = { ...local };
    Object.assign(copy, recomputeWeekScores(copy, new Date().toISOString()));
    return copy;
    // Recounted when the stored document changes or the local date moves on.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [local, today]);
  const tasks = workspace?.tasks;
  const taskIndex = useMemo(() => buildTaskIndex(tasks ?? []), [tasks]);
  const schedules = workspace?.schedules;
  const activeSchedulesById = useMemo(() => indexActiveSchedules(schedules), [schedules]);

  const value = useMemo<WorkspaceContextValue | null>(() => {
    if (!view || !workspace) return null;
    const result: WorkspaceContextValue = {
      workspaceId: view.id,
      composeOnOpen: view.composeOnOpen,
      saveOnboarding,
      workspace,
      taskIndex,
      activeSchedulesById,
      status,
      run,
      clearError,
      now,
      startingPoint: view.startingPoint,
      compareNext,
      pick,
    };
    if (view.onboarding !== undefined) result.onboarding = view.onboarding;
    if (view.composeDraft !== undefined) result.composeDraft = view.composeDraft;
    return result;
  }, [
    view,
    workspace,
    taskIndex,
    activeSchedulesById,
    status,
    run,
    clearError,
    now,
    saveOnboarding,
    compareNext,
    pick,
  ]);

  useLayoutEffect(() => {
    if (live.error) dropFirstFrame();
  }, [live.error]);

  if (live.error) {
    return <main role="alert">{`Could not open local storage: ${live.error.message}`}</main>;
  }
  if (!value) return <main role="status">Opening local workspace…</main>;
  return (
    <WorkspaceContext.Provider key={value.workspaceId} value={value}>
      {children}
    </WorkspaceContext.Provider>
  );
}
