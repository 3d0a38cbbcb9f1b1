// Applying one action to the active row: the reducer's result, the queue entries that tell the
// service, and the row, written together.
import {
  activeTaskId,
  applyMutation,
  prepareMutation,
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

/** Applies, queues and saves an action in one transaction; `runAction` also starts the upload. */
export async function applyAction(
  workspaceId: string,
  action: WorkspaceAction,
  guard?: FocusGuard,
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
        return await applyInTransaction(workspaceId, action, guard);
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
): Promise<WorkspaceDocument> {
  // Asked together: each request waits for a round trip to the database.
  const [row, lastOrder]: [Omit<WorkspaceRow, 'base'>, number] = await Promise.all([
    writableRow(workspaceId),
    lastQueuedOrder(workspaceId),
  ]);
  if (guard) checkGuard(row.local, guard);
  const now = nowIso();
  const mutation = prepareMutation(row.local, action, newId(), now, newId);
  const after = applyMutation(row.local, mutation, false, now);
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
