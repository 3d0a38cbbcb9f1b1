export { WorkspaceProvider, SAVE_FAILED } from './WorkspaceProvider';
export {
  useWorkspace,
  useWorkspaceBusy,
  useWorkspaceError,
  WorkspaceContext,
  WorkspaceStatusStore,
  type WorkspaceContextValue,
  type WorkspaceStatus,
} from './context';
export { useLiveQuery, type LiveResult } from './useLiveQuery';
export { replaceEqualDeep } from './replaceEqualDeep';
export { FirstViewContext } from './firstView';
export { loadWorkspaceView, buildTaskIndex, indexActiveSchedules, type TaskIndex, type WorkspaceView } from './view';
export { useContinuityRouting, CONTINUITY_REFRESHED_EVENT } from './continuity';
export { useClock, bucketOf } from './clock';
