// The service applies actions with the web application's own reducer, so that
// what the service stores is exactly what a client replay computes.
export {
  applyMutation,
  prepareMutation,
  recomputeWeekScores,
  emptyWorkspaceDocument,
  isDomainError,
  staleSharedPassMessage,
} from '@quorvanel/app/domain';
export type { Mutation, WorkspaceAction, WorkspaceDocument } from '@quorvanel/app/domain';
