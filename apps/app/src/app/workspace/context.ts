import { createContext, useContext } from 'react';
import type { Schedule, WorkspaceAction, WorkspaceDocument } from '@/domain';
import type { OnboardingState, OnboardingValue } from '@/store';
import type { TaskIndex } from './view';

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
  busy: boolean;
  error: string | null;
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
