// Schedules: tasks moved to Later or repeating, landing on the list on their local date.
import { DomainError, type WorkspaceDocument } from './records';
import type { MutationOf } from './actions';
import type { StepContext } from './step';

export type ScheduleMutation = MutationOf<'schedule-save' | 'schedule-delete' | 'schedule-release' | 'schedule-now'>;

/** Reducer step of schedule-save, schedule-delete, schedule-release and schedule-now. Changes `doc` in place. */
export function applyScheduleAction(_doc: WorkspaceDocument, mutation: ScheduleMutation, _ctx: StepContext): void {
  throw new DomainError(`The ${mutation.kind} action is not available yet`);
}
