import {
  createContext,
  useContext,
  useEffect,
  useLayoutEffect,
  useState,
  useSyncExternalStore,
  type ReactNode,
} from 'react';
import type { WorkspaceDocument } from '@/domain';
import { useWorkspace, type WorkspaceContextValue, useWorkspaceBusy } from '@/app/workspace';

/** What every row reads of the workspace. */
export interface RowState {
  /** An action is running: rows refuse new ones. */
  busy: boolean;
  /** It has run for a while: the rows' controls show as disabled. */
  busyShown: boolean;
  run: WorkspaceContextValue['run'];
  accountId: WorkspaceDocument['accountId'];
  childCounts: ReadonlyMap<string, number>;
}

// Kept outside React's context on purpose: a context change re-renders every consumer, and on a
// list of thousands that is every row twice per action (busy up, busy down) plus once for the new
// document. Here each row subscribes to the slice it shows, so an action re-renders only the rows
// it changed and the few controls that follow `busy`.
export class RowStateStore {
  private listeners = new Set<() => void>();

  constructor(public state: RowState) {}

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  set(next: RowState): void {
    const prev = this.state;
    if (
      prev.busy === next.busy &&
      prev.busyShown === next.busyShown &&
      prev.run === next.run &&
      prev.accountId === next.accountId &&
      prev.childCounts === next.childCounts
    )
      return;
    this.state = next;
    for (const listener of this.listeners) listener();
  }
}

export const BUSY_SHOWN_AFTER_MS = 200;

const RowStateContext = createContext<RowStateStore | null>(null);

/** Gives the rows below it the workspace's row state; the list renders one for all its rows. */
export function TaskRowsProvider({ children }: { children: ReactNode }) {
  const { run, workspace, taskIndex } = useWorkspace();
  const busy = useWorkspaceBusy();
  // Most actions end within a frame or two; disabling (and re-enabling) the controls of every row
  // for each of them would cost more than the action. A longer one shows them disabled.
  const [settled, setSettled] = useState(busy);
  useEffect(() => {
    if (!busy) {
      setSettled(false);
      return;
    }
    const timer = setTimeout(() => setSettled(true), BUSY_SHOWN_AFTER_MS);
    return () => clearTimeout(timer);
  }, [busy]);
  const next: RowState = {
    busy,
    busyShown: busy && settled,
    run,
    accountId: workspace.accountId,
    childCounts: taskIndex.childCounts,
  };
  const [store] = useState(() => new RowStateStore(next));
  // Published before paint: rows that follow a slice update in the same frame.
  useLayoutEffect(() => store.set(next));
  return <RowStateContext.Provider value={store}>{children}</RowStateContext.Provider>;
}

export function useRowStateStore(): RowStateStore {
  const store = useContext(RowStateContext);
  if (!store) throw new Error('TaskRowsProvider missing');
  return store;
}

export function useHasRowState(): boolean {
  return useContext(RowStateContext) !== null;
}

/** One slice of the row state; the caller re-renders only when the slice changes. */
export function useRowState<T>(select: (state: RowState) => T): T {
  const store = useRowStateStore();
  return useSyncExternalStore(store.subscribe, () => select(store.state));
}

/** Whether the row's controls show as disabled for a running action (see BUSY_SHOWN_AFTER_MS). */
export const useRowBusy = () => useRowState((state) => state.busyShown);
