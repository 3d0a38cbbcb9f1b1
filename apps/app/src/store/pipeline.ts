import {
  activeTaskId,
  applyMutation,
  normalisePass,
  prepareMutation,
  recomputeWeekScores,
  replayStep,
  trackStartingPoint,
  type Mutation,
  type WorkspaceAction,
  type WorkspaceDocument,
} from '@/domain';
import { offlineDb } from './db';
import { requestPush } from './push';
import { releaseDueItems } from './release';
import { writableRow } from './rows';
import { sessionGeneration } from './session';
import {
  FOCUSED_TASK_CHANGED_RETRY,
  type OutboxEntry,
  type RecordPassAction,
  type ServerAction,
  type WorkspaceRow,
} from './types';

export interface FocusGuard {
  passId: string;
  phase: string;
  taskId: string;
}

const newId = (): string => crypto.randomUUID();
const nowIso = (): string => new Date().toISOString();

const sharedPassKinds = new Set(['start', 'dot', 'skip', 'previous', 'cross', 'advance', 'cancel', 'pause', 'resume']);
const versionedKinds = new Set(['dot', 'skip', 'previous', 'cross', 'advance', 'cancel']);
const deviceOnlyKinds = new Set(['dot', 'skip', 'previous', 'pause', 'resume']);

type Loose = Record<string, unknown> & { kind: string };

const isMarkedShared = (action: Loose): boolean =>
  action.sharedPass === true || (action.expectedPassVersion !== undefined && action.expectedPassVersion !== null);

export function isSharedPassAction(action: Loose): boolean {
  return isMarkedShared(action) && sharedPassKinds.has(action.kind);
}

/** The part of a shared-pass step that must survive when the pass itself is lost. */
export function effectOfAction(action: Loose, mutationId: string): ServerAction | undefined {
  const envelope = { mutationId, revision: action.revision, occurredAt: action.occurredAt };
  if (action.kind === 'cross') {
    return {
      kind: 'cross-list',
      ...envelope,
      taskId: action.taskId,
      completionId: action.completionId,
    } as ServerAction;
  }
  if (action.kind === 'advance') {
    const tasks = Array.isArray(action.tasks) ? action.tasks : [];
    if (tasks.length === 0 && typeof action.continueTitle !== 'string') return undefined;
    const capture: Loose = { kind: 'capture', ...envelope, tasks: structuredClone(tasks) };
    if (typeof action.continueTitle === 'string') {
      capture.taskId = action.taskId;
      if (action.attemptId !== undefined) capture.attemptId = action.attemptId;
      capture.continueTitle = action.continueTitle;
    }
    return capture as ServerAction;
  }
  return undefined;
}

function historyEntry(doc: WorkspaceDocument, passId: string | undefined) {
  return passId === undefined ? undefined : doc.passHistory.find((entry) => entry.id === passId);
}

/** What the service must be told of one applied mutation. */
export function toServerActions(
  before: WorkspaceDocument,
  after: WorkspaceDocument,
  mutation: Mutation,
): ServerAction[] {
  const m = mutation as unknown as Loose;
  const sharedBefore = before.pass?.version !== undefined && before.pass !== null;
  const out: ServerAction[] = [];
  if (m.sharedPass === true || (sharedBefore && versionedKinds.has(m.kind))) {
    out.push(mutation);
  } else if (sharedBefore && (m.kind === 'pause' || m.kind === 'resume')) {
    out.push(mutation);
  } else {
    switch (m.kind) {
      case 'cancel': {
        const entry = historyEntry(after, before.pass?.id);
        if (entry) out.push({ ...m, kind: 'record-pass', passHistory: structuredClone(entry) } as ServerAction);
        break;
      }
      case 'start': {
        const entry = historyEntry(after, m.passId as string | undefined);
        if (entry) out.push({ ...m, kind: 'record-pass', passHistory: structuredClone(entry) } as ServerAction);
        break;
      }
      case 'cross':
        out.push({ ...m, kind: 'cross-list' } as ServerAction);
        break;
      case 'advance': {
        const tasks = Array.isArray(m.tasks) ? m.tasks : [];
        if (tasks.length > 0 || typeof m.continueTitle === 'string')
          out.push({ ...m, kind: 'capture' } as ServerAction);
        break;
      }
      default:
        if (!deviceOnlyKinds.has(m.kind)) out.push(mutation);
    }
  }
  const pass = after.pass;
  if (pass && pass.version === undefined && pass.phase === 'done' && before.pass?.phase !== 'done') {
    const entry = historyEntry(after, pass.id);
    if (entry) {
      const record: RecordPassAction = {
        kind: 'record-pass',
        mutationId: newId(),
        revision: mutation.revision,
        occurredAt: mutation.occurredAt,
        passHistory: structuredClone(entry),
      };
      out.push(record as ServerAction);
    }
  }
  return out;
}

/** Appends one pending entry per action; runs inside the caller's transaction. */
export async function enqueueActions(row: WorkspaceRow, actions: ServerAction[]): Promise<OutboxEntry[]> {
  const last = await offlineDb.outbox
    .where('[workspaceId+order]')
    .between([row.id, -Infinity], [row.id, Infinity], true, true)
    .last();
  let order = last?.order ?? 0;
  const entries: OutboxEntry[] = [];
  for (const action of actions) {
    if (row.accountId) action.accountId = row.accountId;
    order += 1;
    entries.push({
      id: action.mutationId,
      workspaceId: row.id,
      order,
      enqueuedAt: Date.now(),
      action,
      request: null,
      state: 'pending',
      error: null,
    });
  }
  if (entries.length) await offlineDb.outbox.bulkAdd(entries);
  return entries;
}

function checkGuard(doc: WorkspaceDocument, guard: FocusGuard): void {
  const pass = doc.pass;
  if (!pass || pass.id !== guard.passId || pass.phase !== guard.phase || activeTaskId(pass) !== guard.taskId) {
    throw new Error(FOCUSED_TASK_CHANGED_RETRY);
  }
}

/** The one way to change a workspace: apply, queue and save in one transaction. */
export async function runAction(
  workspaceId: string,
  action: WorkspaceAction,
  guard?: FocusGuard,
): Promise<WorkspaceDocument> {
  const result = await offlineDb.transaction(
    'rw',
    offlineDb.workspaces,
    offlineDb.outbox,
    offlineDb.settings,
    async () => {
      const row = await writableRow(workspaceId);
      if (guard) checkGuard(row.local, guard);
      const now = nowIso();
      const mutation = prepareMutation(row.local, action, newId(), now, newId);
      const after = applyMutation(row.local, mutation, false, now);
      await enqueueActions(row, toServerActions(row.local, after, mutation));
      const next = trackStartingPoint(row, after);
      if (action.kind === 'setup' && next.onboarding) next.onboarding = { step: 5, draft: '' };
      if (action.kind === 'start') {
        delete next.onboarding;
        delete next.composeOnOpen;
        delete next.composeDraft;
      }
      await offlineDb.workspaces.put(next);
      return after;
    },
  );
  void requestPush();
  if (action.kind === 'planning-save' || action.kind === 'settings') await releaseDueItems();
  return result;
}

/** Rebuilds the row's local copy as its confirmed copy plus what is still queued. */
export async function rebaseWorkspace(row: WorkspaceRow): Promise<WorkspaceRow> {
  const now = nowIso();
  const local = row.local;
  // Replay steps never change their input, so the confirmed copy is shared, not cloned; only
  // what this function itself changes afterwards (pass, batches, history) is made its own.
  const base = row.base;
  const devicePassInProgress = !!local.pass && local.pass.version === undefined && local.pass.phase !== 'done';
  const keepPass = !devicePassInProgress && base.pass?.version !== undefined;
  const copy: WorkspaceDocument = {
    ...base,
    pass: keepPass ? structuredClone(base.pass) : null,
    captureBatches: [...base.captureBatches],
    passHistory: [...base.passHistory],
  };

  let current = copy;
  const underRecovery = new Set<string>();
  const replayEffect = (action: Loose) => {
    const effect = effectOfAction(action, action.mutationId as string);
    if (!effect) return;
    try {
      current = replayStep(current, effect as Mutation);
    } catch {
      // An effect that no longer applies is dropped; the rest of the queue still replays.
    }
  };
  const entries = await offlineDb.outbox
    .where('[workspaceId+order]')
    .between([row.id, -Infinity], [row.id, Infinity], true, true)
    .toArray();
  for (const entry of entries) {
    const action = entry.action as unknown as Loose;
    const shared = isMarkedShared(action);
    const passId = typeof action.passId === 'string' ? action.passId : undefined;
    if (entry.focusRecovery || (entry.state === 'blocked' && entry.errorCode === 'FOCUS_CONFLICT')) {
      if (passId) underRecovery.add(passId);
      replayEffect(action);
    } else if (shared && passId !== undefined && underRecovery.has(passId)) {
      replayEffect(action);
    } else {
      try {
        current = replayStep(current, entry.action as Mutation);
      } catch {
        if (shared && passId !== undefined) {
          underRecovery.add(passId);
          replayEffect(action);
        }
      }
    }
  }

  const doc = current;
  const localDone = local.pass?.phase === 'done';
  const finishedHere =
    !doc.pass && localDone && doc.passHistory.some((entry) => entry.id === local.pass!.id && entry.finishedAt);
  if (devicePassInProgress || finishedHere) doc.pass = structuredClone(local.pass);
  const frozen = new Set(local.captureBatches.filter((batch) => !batch.undoable).map((batch) => batch.id));
  doc.captureBatches = doc.captureBatches.map((batch) =>
    batch.undoable && frozen.has(batch.id) ? { ...batch, undoable: false } : batch,
  );
  normalisePass(doc);

  const next: WorkspaceRow = { ...row };
  if (doc.pass && doc.pass.version === undefined && doc.pass.phase === 'done' && !localDone) {
    const index = doc.passHistory.findIndex((candidate) => candidate.id === doc.pass!.id);
    if (index >= 0 && !doc.passHistory[index]!.finishedAt) {
      const entry = { ...doc.passHistory[index]!, finishedAt: now };
      doc.passHistory = doc.passHistory.map((candidate, i) => (i === index ? entry : candidate));
      await enqueueActions(next, [
        {
          kind: 'record-pass',
          mutationId: newId(),
          revision: doc.revision,
          occurredAt: now,
          passHistory: structuredClone(entry),
        } as ServerAction,
      ]);
    }
  }
  recomputeWeekScores(doc, now);
  next.local = doc;
  if (doc.pass || doc.passHistory.length > 0) delete next.onboarding;
  await offlineDb.workspaces.put(next);
  return next;
}

export interface EntryGuard {
  workspaceId: string;
  accountId: string | null;
  generation: number;
}

/**
 * Changes an entry only while its row, the row's account and the page's session are still
 * the ones the caller started from: a purge or sign-out that happened meanwhile wins, and a
 * late write never brings a deleted entry back.
 */
export async function updateEntryIfCurrent(
  entryId: string,
  changes: Partial<OutboxEntry>,
  guard: EntryGuard,
): Promise<boolean> {
  return offlineDb.transaction('rw', offlineDb.workspaces, offlineDb.outbox, async () => {
    if (sessionGeneration() !== guard.generation) return false;
    const row = await offlineDb.workspaces.get(guard.workspaceId);
    if (!row || row.accountId !== guard.accountId) return false;
    return (await offlineDb.outbox.update(entryId, changes)) === 1;
  });
}

export async function retryBlockedChange(entryId: string): Promise<void> {
  await offlineDb.transaction('rw', offlineDb.workspaces, offlineDb.outbox, async () => {
    const entry = await offlineDb.outbox.get(entryId);
    if (!entry || entry.state !== 'blocked') return;
    const { errorCode: _dropped, ...rest } = entry;
    void _dropped;
    await offlineDb.outbox.put({ ...rest, state: 'pending', error: null });
  });
  void requestPush();
}

export async function discardBlockedChange(entryId: string): Promise<void> {
  await offlineDb.transaction('rw', offlineDb.workspaces, offlineDb.outbox, async () => {
    const entry = await offlineDb.outbox.get(entryId);
    if (!entry || entry.state !== 'blocked') return;
    await offlineDb.outbox.delete(entryId);
    const row = await offlineDb.workspaces.get(entry.workspaceId);
    if (row) await rebaseWorkspace(row);
  });
  void requestPush();
}
