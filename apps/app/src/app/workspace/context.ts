import { createContext, useContext, useSyncExternalStore } from 'react';
import type { Schedule, WorkspaceAction, WorkspaceDocument } from '@/domain';
import type { OnboardingState, OnboardingValue } from '@/store';
import type { TaskIndex } from './view';

export interface WorkspaceStatus {
  /** An action is running: a second one is refused. */
  busy: boolean;
  error: string | null;
}

// Kept out of the context's value on purpose: busy goes up and down around every action, and a
// context change walks the whole tree and re-renders every consumer. Only the few controls that
// show busy or the error subscribe here, so an action changes the context once (its document).
export class WorkspaceStatusStore {
  private listeners = new Set<() => void>();

  state: WorkspaceStatus;

  constructor(state: Partial<WorkspaceStatus> = {}) {
    this.state = { busy: false, error: null, ...state };
  }

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  set(change: Partial<WorkspaceStatus>): void {
    const next = { ...this.state, ...change };
    if (next.busy === this.state.busy && next.error === this.state.error) return;
    this.state = next;
    for (const listener of this.listeners) listener();
  }
}

export interface WorkspaceContextValue {
  workspaceId: string;
  onboarding?: OnboardingState;
  composeOnOpen: boolean;
  composeDraft?: string;
  saveOnboarding: (value: OnboardingValue) => Promise<boolean>;
  /** The local document with this week's scores counted for now. */
  workspace: WorkspaceDocument;
  taskIndex: TaskIndex;
  activeSchedulesById: Map<string, Schedule>;
  /** Busy and the last error; read them with useWorkspaceBusy / useWorkspaceError. */
  status: WorkspaceStatusStore;
  run: (action: WorkspaceAction) => Promise<WorkspaceDocument | undefined>;
  clearError: () => void;
  now: Date;
  startingPoint: boolean;
  compareNext: () => Promise<boolean>;
  pick: (taskId: string) => Promise<WorkspaceDocument | undefined>;
}

export const WorkspaceContext = createContext<WorkspaceContextValue | null>(null);

export function useWorkspace(): WorkspaceContextValue {
  const value = useContext(WorkspaceContext);
  if (!value) throw new Error('Workspace provider missing');
  return value;
}

function useStatus<T>(select: (status: WorkspaceStatus) => T): T {
  const { status } = useWorkspace();
  return useSyncExternalStore(status.subscribe, () => select(status.state));
}

/** Whether an action is running; the caller re-renders only when that changes. */
export const useWorkspaceBusy = (): boolean => useStatus((status) => status.busy);

/** The last action's error, if any; the caller re-renders only when it changes. */
export const useWorkspaceError = (): string | null => useStatus((status) => status.error);
