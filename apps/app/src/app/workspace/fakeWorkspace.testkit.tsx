// A workspace context for component tests: its run applies the real reducer to a
// document held in memory (the real provider over the local database is exercised
// in the provider's and the pages' store tests).
import { useCallback, useMemo, useRef, useState, type ReactNode } from 'react';
import { DomainError, type WorkspaceAction, type WorkspaceDocument } from '@/domain';
import { Harness } from '@/domain/reducer.testkit';
import {
  WorkspaceContext,
  WorkspaceStatusStore,
  buildTaskIndex,
  indexActiveSchedules,
  type WorkspaceContextValue,
} from '.';

export interface FakeWorkspaceControl {
  /** Every action handed to run, in order. */
  actions: WorkspaceAction[];
  /** The document after the last successful run. */
  current: () => WorkspaceDocument;
  /** While set, runs wait for it (busy stays up). */
  hold?: Promise<void>;
  /** Makes the next runs fail as the store would: with the reducer's own message. */
  failWith?: string;
}

export function fakeWorkspace(): FakeWorkspaceControl {
  return { actions: [], current: () => undefined as unknown as WorkspaceDocument };
}

export function FakeWorkspaceProvider({
  initial,
  now,
  control,
  children,
}: {
  initial: WorkspaceDocument;
  now: Date;
  control: FakeWorkspaceControl;
  children: ReactNode;
}) {
  const [doc, setDoc] = useState(initial);
  const [status] = useState(() => new WorkspaceStatusStore());
  const busyCount = useRef(0);
  const setError = useCallback((error: string | null) => status.set({ error }), [status]);
  const latest = useRef(initial);
  const harness = useMemo(() => new Harness(), []);
  control.current = () => latest.current;

  const run = useCallback(
    async (action: WorkspaceAction) => {
      control.actions.push(action);
      status.set({ busy: ++busyCount.current > 0 });
      setError(null);
      try {
        if (control.hold) await control.hold;
        if (control.failWith) throw new DomainError(control.failWith);
        const next = harness.run(latest.current, action, now.toISOString());
        latest.current = next;
        setDoc(next);
        return next;
      } catch (failure) {
        setError(failure instanceof Error ? failure.message : 'Could not save on this device');
        return undefined;
      } finally {
        status.set({ busy: --busyCount.current > 0 });
      }
    },
    [control, harness, now, status, setError],
  );

  const value = {
    workspaceId: 'guest',
    composeOnOpen: false,
    saveOnboarding: async () => true,
    workspace: doc,
    taskIndex: buildTaskIndex(doc.tasks),
    activeSchedulesById: indexActiveSchedules(doc.schedules ?? []),
    status,
    run,
    clearError: () => setError(null),
    now,
    startingPoint: false,
    compareNext: async () => false,
    pick: async () => undefined,
  } satisfies WorkspaceContextValue;
  return <WorkspaceContext.Provider value={value}>{children}</WorkspaceContext.Provider>;
}
