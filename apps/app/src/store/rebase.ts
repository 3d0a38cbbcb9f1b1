// Rebuilding a row's local copy from its confirmed copy and its queue, and the queue writes the
// rebuild and the actions share.
import { normalisePass, recomputeWeekScores, replayQueue, type ServerAction, type WorkspaceDocument } from '@/domain';
import { offlineDb } from './db';
import { sessionGeneration } from './session';
import type { OutboxEntry, WorkspaceRow } from './types';

const newId = (): string => crypto.randomUUID();
const nowIso = (): string => new Date().toISOString();

/** The order of the row's newest queued entry, 0 when none is queued. */
export async function lastQueuedOrder(workspaceId: string): Promise<number> {
  const last = await offlineDb.outbox
    .where('[workspaceId+order]')
    .between([workspaceId, -Infinity], [workspaceId, Infinity], true, true)
    .last();
  return last?.order ?? 0;
}

/**
 * Appends one pending entry per action; runs inside the caller's transaction. `lastOrder` is
 * what `lastQueuedOrder` gave in the same transaction, when the caller has already asked.
 */
export async function enqueueActions(
  row: Pick<WorkspaceRow, 'id' | 'accountId'>,
  actions: ServerAction[],
  lastOrder?: number,
): Promise<OutboxEntry[]> {
  let order = lastOrder ?? (await lastQueuedOrder(row.id));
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

  const entries = await offlineDb.outbox
    .where('[workspaceId+order]')
    .between([row.id, -Infinity], [row.id, Infinity], true, true)
    .toArray();
  const doc = replayQueue(
    copy,
    entries.map((entry) => ({
      action: entry.action,
      recovering: !!entry.focusRecovery || (entry.state === 'blocked' && entry.errorCode === 'FOCUS_CONFLICT'),
    })),
  );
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
