// What every reducer step receives besides the working copy and the mutation.
import type { WorkspaceDocument } from './records';

export interface StepContext {
  /** The mutation's occurredAt: the only time a step may stamp with. */
  readonly now: string;
  /** True while the store replays queued mutations (rebase, combine): a few checks turn lenient. */
  readonly replaying: boolean;
  /** The untouched input document; steps read it, never change it. */
  readonly input: WorkspaceDocument;
  /** The mutation's id (the id of an undo batch it creates). */
  readonly mutationId: string;
  /**
   * Ids of the tasks this mutation continued with More to do, in order. `continueInList`
   * appends to it; `addNewTasks` lists them first in the batch it records.
   */
  readonly continued: string[];
}

/** A fresh context for one application of a mutation. */
export function stepContext(
  input: WorkspaceDocument,
  mutation: { occurredAt: string; mutationId: string },
  replaying: boolean,
): StepContext {
  return { now: mutation.occurredAt, replaying, input, mutationId: mutation.mutationId, continued: [] };
}
