import { hasStartingPoint, type Schedule, type Task, type WorkspaceDocument } from '@/domain';
import { readActiveShown, type OnboardingState, type ShownRow } from '@/store';

export interface WorkspaceView {
  id: string;
  local: WorkspaceDocument;
  onboarding?: OnboardingState;
  composeOnOpen: boolean;
  composeDraft?: string;
  startingPoint: boolean;
}

export async function loadWorkspaceView(): Promise<WorkspaceView | undefined> {
  return workspaceViewOf((await readActiveShown()).row);
}

/** The view of the active row, or nothing when it is missing or locked. */
export function workspaceViewOf(row: ShownRow | undefined): WorkspaceView | undefined {
  if (!row || row.locked) return undefined;
  const view: WorkspaceView = {
    id: row.id,
    local: row.local,
    composeOnOpen: row.composeOnOpen === true,
    startingPoint: hasStartingPoint(row),
  };
  if (row.onboarding !== undefined) view.onboarding = row.onboarding;
  if (row.composeDraft !== undefined) view.composeDraft = row.composeDraft;
  return view;
}

export interface TaskIndex {
  byId: Map<string, Task>;
  /** Task id → number of tasks whose origin names it. */
  childCounts: Map<string, number>;
}

export function buildTaskIndex(tasks: readonly Task[]): TaskIndex {
  const byId = new Map<string, Task>();
  const childCounts = new Map<string, number>();
  for (const task of tasks) {
    byId.set(task.id, task);
    const parent = task.origin?.taskId;
    if (parent) childCounts.set(parent, (childCounts.get(parent) ?? 0) + 1);
  }
  return { byId, childCounts };
}

export function indexActiveSchedules(schedules: readonly Schedule[] | undefined): Map<string, Schedule> {
  return new Map((schedules ?? []).filter((s) => s.state === 'active').map((s) => [s.id, s]));
}
