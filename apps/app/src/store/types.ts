// Records of the local database.
import type { WorkspaceDocument } from '@/domain/records';
import type { ServerAction } from '@/domain/serverActions';

export interface OnboardingState {
  step: number;
  draft: string;
  tasks?: string[];
}

export interface FocusRecoveryNotice {
  id: string;
  at: string;
}

export interface WorkspaceRow {
  /** "guest", "account:" + user id, or "import-source:" + a UUID. */
  id: string;
  accountId: string | null;
  /** The server-confirmed copy. */
  base: WorkspaceDocument;
  /** What the user sees: base with the row's queued actions applied. */
  local: WorkspaceDocument;
  locked: boolean;
  archived?: boolean;
  transferFrom?: string;
  onboarding?: OnboardingState;
  composeOnOpen?: boolean;
  composeDraft?: string;
  startingPointPassId?: string;
  protocolChecked?: boolean;
  lastSuccessfulSyncAt?: string;
  refreshError?: string;
  uploadError?: string;
  focusRecoveryNotice?: FocusRecoveryNotice;
}

/** The session endpoint's body, kept whole; the app reads id, name and deletedAccountHashes. */
export interface SessionUser {
  id: string;
  name?: string | null;
  deletedAccountHashes?: string[];
  [field: string]: unknown;
}

export interface SessionError {
  message: string;
  requestId?: string;
}

export interface DeletionRecord {
  accountId: string;
  receipt: string;
  status: string;
}

export interface SessionRecord {
  id: 'session';
  /** The workspace row the main window shows. */
  active: string;
  user: SessionUser | null;
  signedOut: boolean;
  logoutPending: boolean;
  loginRequested: boolean;
  declined: string[];
  needsSignin?: boolean;
  sessionError?: SessionError;
  resolvingCombine?: boolean;
  deletion?: DeletionRecord;
  /** How many guest changes the last combine could not replay on the account and left out. */
  combineLeftOut?: number;
}

export type { RecordPassAction, ServerAction } from '@/domain/serverActions';

export type OutboxState = 'pending' | 'sending' | 'blocked';

export interface FocusRecoveryMark {
  batch: string;
  rejected?: boolean;
}

export interface OutboxEntry {
  /** The action's mutationId when queued. */
  id: string;
  workspaceId: string;
  order: number;
  enqueuedAt?: number;
  action: ServerAction;
  /** The request body frozen at the first send; null until then and after a revision conflict. */
  request: unknown | null;
  state: OutboxState;
  error: string | null;
  errorCode?: string;
  protocol?: 'incremental';
  focusRecovery?: FocusRecoveryMark;
  recoveredEffect?: boolean;
  upgraded?: boolean;
}

export const GUEST_ROW_ID = 'guest';
export const SESSION_ID = 'session';
export const accountRowId = (userId: string): string => `account:${userId}`;

export const WORKSPACE_CHANGED = 'Workspace changed';
export const SAVE_LIST_FIRST = 'Save your list first';
export const FOCUSED_TASK_CHANGED_RETRY = 'The focused task changed. Review it and try again.';
