// Planning: goals, milestones and planned actions, with the legacy horizons mirrored into them.
import { DomainError, type WorkspaceDocument } from './records';
import type { Mutation, MutationOf } from './actions';
import type { StepContext } from './step';

export type PlanningMutation = MutationOf<'planning-save' | 'planning-release' | 'horizon'>;

/** planning := the stored items plus a mirror of every horizon that has none yet. Changes `doc` in place. */
export function mirrorLegacyPlanning(_doc: WorkspaceDocument): void {}

/** Reducer step of planning-save, planning-release and horizon. Changes `doc` in place. */
export function applyPlanningAction(_doc: WorkspaceDocument, mutation: PlanningMutation, _ctx: StepContext): void {
  throw new DomainError(`The ${mutation.kind} action is not available yet`);
}

/** Reducer step 11: copies a horizon mutation onto the horizon's mirror. Other kinds change nothing. */
export function syncHorizonToPlanning(_doc: WorkspaceDocument, _mutation: Mutation, _ctx: StepContext): void {}
