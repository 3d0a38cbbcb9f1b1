// The local-first store: the device database, the action pipeline and its outbox.
export * from './types';
export { offlineDb, openOfflineDb, OfflineDatabase, DATABASE_NAME, upgradeToV2 } from './db';
export { migrateDocumentToV2, migrateQueuedActions, remapOrigin, remapPassIds, type TaskIdRemap } from './upgrade';
export {
  activeWorkspaceRow,
  clearStartingPoint,
  defaultSession,
  ensureLocalRows,
  flushPendingWrites,
  getSession,
  keepLinkedTasks,
  firstOutboxEntry,
  outboxOf,
  readActiveShown,
  readShown,
  storeOnboarding,
  writableRow,
  type OnboardingValue,
  type ShownRow,
} from './rows';
export {
  discardBlockedChange,
  effectOfAction,
  enqueueActions,
  isSharedPassAction,
  rebaseWorkspace,
  retryBlockedChange,
  runAction,
  toServerActions,
  updateEntryIfCurrent,
  type EntryGuard,
  type FocusGuard,
} from './pipeline';
export { sessionGeneration, nextSessionGeneration } from './session';
export {
  PageLocks,
  withLock,
  syncLockName,
  SESSION_LOCK,
  AUTH_LOCK,
  DELETION_LOCK,
  type LockManagerLike,
} from './locks';
export { useLiveQuery, useSessionRecord, useWorkspaceRow, useActiveRowId, useOutbox } from './live';
export {
  sync,
  clearPushTimer,
  resetSyncState,
  backoffDelay,
  whileDesktopSignIn,
  desktopSignInWaiting,
  type SyncState,
} from './syncState';
export {
  applyChangeBatches,
  isChangesResponse,
  syncCollections,
  validateWorkspaceDocument,
  type ChangeBatch,
  type ChangesResponse,
  type WorkspaceChange,
} from './syncDocuments';
export { pullWorkspace, refreshWorkspace } from './pull';
export { pushOutbox } from './push';
export { installFocusRecovery, finishTransferIfDrained, type FocusRecovery } from './syncQueue';
export { checkSession, runSessionCheck, SESSION_STAGE_MESSAGES, type SessionStage } from './sessionCheck';
export { signOut, finishLogout, prepareSignIn, FINISH_SIGN_OUT_FIRST } from './signOut';
export {
  combineGuestWorkspace,
  combineAndPush,
  declineCombine,
  dismissCombineLeftOut,
  hasWorkspaceContent,
  type AutomaticCombine,
} from './combine';
export { accountDigest, purgeAccount, purgeDeletedAccounts } from './purge';
export { deleteAccount, checkDeletion } from './deletion';
export { releaseDueItems } from './release';
export {
  startContinuityLoop,
  pageHost,
  CONTINUITY_REFRESHED_EVENT,
  type ContinuityHost,
  type ContinuityOptions,
  type SessionSteps,
} from './continuity';
export { markFocusRecovery, nextOutboxEntry, serverShowsEffect, focusRecovery } from './recovery';
