import { MAX_TASKS_PER_MUTATION, tooManyTasksMessage, type ActionOf, type ListRow } from '@/domain';
import type { FollowUpOutcome } from './OutcomeToggle';

export const continuationMissingMessage = 'Enter a continuation title';
export const followUpSaveFailedMessage = 'Could not save follow-ups. Your drafts are still here. Try again.';

/** The editor's state that decides what a save sends. */
export interface FollowUpForm {
  drafts: readonly string[];
  input: string;
  outcome: FollowUpOutcome | null;
  continuation: string;
}

/** An earlier attempt's trail row is already continued, so only a task row asks whether it is finished. */
export const offersOutcome = (row: ListRow): boolean => row.trail === undefined;

/** Answers the message that refuses one more draft, or null when it fits in one action. */
export function refuseDraft(draftCount: number, outcome: FollowUpOutcome | null): string | null {
  const continued = outcome === 'not-done' ? 1 : 0;
  return draftCount + continued >= MAX_TASKS_PER_MUTATION ? tooManyTasksMessage : null;
}

export type SavePlan =
  { kind: 'close' } | { kind: 'message'; message: string } | { kind: 'run'; action: ActionOf<'follow-up'> };

/** What "Save" does with the editor as it stands. */
export function planSave(row: ListRow, form: FollowUpForm): SavePlan {
  const extra = form.input.trim();
  const titles = extra === '' ? [...form.drafts] : [...form.drafts, extra];
  const continued = form.outcome === 'not-done';
  const continueTitle = form.continuation.trim();
  if (continued && continueTitle === '') return { kind: 'message', message: continuationMissingMessage };
  if (!continued && titles.length === 0) return { kind: 'close' };
  const action: ActionOf<'follow-up'> = row.trail
    ? { kind: 'follow-up', taskId: row.trail.task.id, attemptId: row.trail.attempt.id, titles }
    : { kind: 'follow-up', taskId: row.id, titles };
  if (continued) action.continueTitle = continueTitle;
  return { kind: 'run', action };
}
