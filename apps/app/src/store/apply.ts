// Applying one action to the active row: the reducer's result, the queue entries that tell the
// service, and the row, written together.
import {
  activeTaskId,
  applyMutation,
  prepareMutation,
  type Mutation,
  toServerActions,
  trackStartingPoint,
  type WorkspaceAction,
  type WorkspaceDocument,
} from '@/domain';
import { leaveBasesOut } from './baseRecords';
import { offlineDb } from './db';
import { enqueueActions, lastQueuedOrder } from './rebase';
import { writableRow } from './rows';
import { FOCUSED_TASK_CHANGED_RETRY, type WorkspaceRow } from './types';

export interface FocusGuard {
  passId: string;
  phase: string;
  taskId: string;
}

const newId = (): string => crypto.randomUUID();
const nowIso = (): string => new Date().toISOString();

function checkGuard(doc: WorkspaceDocument, guard: FocusGuard): void {
  const pass = doc.pass;
  if (!pass || pass.id !== guard.passId || pass.phase !== guard.phase || activeTaskId(pass) !== guard.taskId) {
    throw new Error(FOCUSED_TASK_CHANGED_RETRY);
  }
}

/** An action worked out on a local copy: its mutation and the copy after it. */
export interface WorkedOut {
  from: WorkspaceDocument;
  mutation: Mutation;
  after: WorkspaceDocument;
}

function workOut(from: WorkspaceDocument, action: WorkspaceAction, guard: FocusGuard | undefined): WorkedOut {
  if (guard) checkGuard(from, guard);
  const now = nowIso();
  const mutation = prepareMutation(from, action, newId(), now, newId);
  return { from, mutation, after: applyMutation(from, mutation, false, now) };
}

// Per row, the copy after the newest action worked out ahead of its write, until that write ends:
// an action taken meanwhile follows it.
const ahead = new Map<string, WorkspaceDocument>();

/**
 * Works an action out on the local copy as this connection knows it stored (after the actions
 * still being written), before any database request: what it will write, unless the row changed
 * meanwhile. Nothing when the copy is not known or the action is refused (its write says why).
 */
export function workAhead(
  workspaceId: string,
  action: WorkspaceAction,
  guard?: FocusGuard,
): (WorkedOut & { settled: () => void }) | undefined {
  const from = ahead.get(workspaceId) ?? offlineDb.localCopy(workspaceId);
  if (!from) return undefined;
  let worked: WorkedOut;
  try {
    worked = workOut(from, action, guard);
  } catch {
    return undefined;
  }
  ahead.set(workspaceId, worked.after);
  const settled = () => {
    if (ahead.get(workspaceId) === worked.after) ahead.delete(workspaceId);
  };
  return { ...worked, settled };
}

/**
 * Applies, queues and saves an action in one transaction; `runAction` also starts the upload.
 * `worked` (from `workAhead`) is written as it is when the stored copy is still the one it was
 * worked out on.
 */
export async function applyAction(
  workspaceId: string,
  action: WorkspaceAction,
  guard?: FocusGuard,
  worked?: WorkedOut,
): Promise<WorkspaceDocument> {
  const result = await offlineDb.transaction(
    'rw',
    offlineDb.workspaces,
    offlineDb.outbox,
    offlineDb.settings,
    async (tx) => {
      // An action reads and writes the local copy only: the confirmed copy stays unread and unwritten.
      const keepBase = leaveBasesOut(tx.idbtrans);
      try {
        return await applyInTransaction(workspaceId, action, guard, worked);
      } finally {
        keepBase();
      }
    },
  );
  return result;
}

async function applyInTransaction(
  workspaceId: string,
  action: WorkspaceAction,
  guard: FocusGuard | undefined,
  worked: WorkedOut | undefined,
): Promise<WorkspaceDocument> {
  // Asked together: each request waits for a round trip to the database.
  const [row, lastOrder]: [Omit<WorkspaceRow, 'base'>, number] = await Promise.all([
    writableRow(workspaceId),
    lastQueuedOrder(workspaceId),
  ]);
  const { mutation, after } = worked && worked.from === row.local ? worked : workOut(row.local, action, guard);
  const actions = toServerActions(row.local, after, mutation, newId);
  const next = trackStartingPoint(row, after);
  if (action.kind === 'setup' && next.onboarding) next.onboarding = { step: 5, draft: '' };
  if (action.kind === 'start') {
    delete next.onboarding;
    delete next.composeOnOpen;
    delete next.composeDraft;
  }
  // Written without `base`: the stored confirmed copy stays as it is.
  await Promise.all([enqueueActions(row, actions, lastOrder), offlineDb.workspaces.put(next as WorkspaceRow)]);
  return after;
}
