// The service applies actions with the web application's own reducer, so that
// what the service stores is exactly what a client replay computes.
export {
  applyMutation,
  prepareMutation,
  recomputeWeekScores,
  emptyWorkspaceDocument,
  isDomainError,
  staleSharedPassMessage,
} from '../../app/src/domain';
export type { Mutation, WorkspaceAction, WorkspaceDocument } from '../../app/src/domain';
