// Combining the device's guest workspace into the signed-in account. The guest's queued actions
// move to the account's queue (they were never sent), its goals and milestones arrive as new
// planning items with new ids, and a locked copy of the guest row is kept until everything is
// uploaded. All of it happens in one transaction, so no screen action lands between reading the
// guest queue and moving it.
import { requestId } from '@/api';
import {
  guestPassHandover,
  planningWithLegacy,
  replayStep,
  type Mutation,
  type PlanningItem,
  type WorkspaceDocument,
} from '@/domain';
import { offlineDb } from './db';
import { rebaseWorkspace } from './rebase';
import { pushOutbox } from './push';
import { guestRow, outboxOf } from './rows';
import { sessionGeneration } from './session';
import { sync } from './syncState';
import { GUEST_ROW_ID, SESSION_ID, type OutboxEntry, type ServerAction } from './types';

/** The session check's automatic combine: it runs only while that check is still current. */
export interface AutomaticCombine {
  account: string;
  generation: number;
  remote: WorkspaceDocument;
}

const isReleased = (item: PlanningItem): boolean => item.releasedAt != null || item.releasedWeek != null;

/** Whether the workspace holds anything the user would miss. */
export function hasWorkspaceContent(doc: WorkspaceDocument | undefined): boolean {
  if (!doc) return false;
  if (doc.tasks.length > 0) return true;
  if ((doc.schedules ?? []).some((schedule) => schedule.heldTask != null || schedule.state === 'active')) return true;
  return (doc.planning ?? []).some((item) => item.kind === 'action' && item.status !== 'deleted' && !isReleased(item));
}

type Loose = Record<string, unknown> & { kind: string };

/** An entry the combine makes for the account's queue; it is numbered when it is queued. */
const pendingGuestEntry = (action: ServerAction): OutboxEntry => ({
  id: action.mutationId,
  workspaceId: GUEST_ROW_ID,
  order: 0,
  action,
  request: null,
  state: 'pending',
  error: null,
});

const isGoalOrMilestoneSave = (action: Loose): boolean =>
  action.kind === 'planning-save' && (action.planningItem as PlanningItem | undefined)?.kind !== 'action';

/**
 * Combines the guest workspace into the active account row. Without options it is the user's
 * "Combine"; with them, the session check's automatic combine, which also requires that the check
 * is still current, that the user has not chosen "Keep separate" and that not both sides have
 * content. Answers whether anything was combined.
 */
export async function combineGuestWorkspace(options?: AutomaticCombine): Promise<boolean> {
  return offlineDb.transaction('rw', offlineDb.settings, offlineDb.workspaces, offlineDb.outbox, async () => {
    const record = await offlineDb.settings.get(SESSION_ID);
    const guest = await offlineDb.workspaces.get(GUEST_ROW_ID);
    const account = record ? await offlineDb.workspaces.get(record.active) : undefined;
    if (!record || !guest || !account || guest.locked || guest.archived) return false;
    const userId = record.user?.id;
    if (!account.accountId || account.locked || account.accountId !== userId) return false;
    if (record.signedOut || record.deletion?.status === 'pending') return false;
    if (guest.transferFrom || account.transferFrom) return false;
    if (options) {
      if (sessionGeneration() !== options.generation) return false;
      if (sync.syncAccountId !== options.account || account.accountId !== options.account) return false;
      if (record.declined.includes(options.account)) return false;
      const accountHasContent =
        hasWorkspaceContent(options.remote) || hasWorkspaceContent(account.base) || hasWorkspaceContent(account.local);
      if (accountHasContent && hasWorkspaceContent(guest.local)) return false;
    }

    const guestEntries = await outboxOf(GUEST_ROW_ID);
    const guestDoc = guest.local;
    const planning = planningWithLegacy(guestDoc);
    const untouched =
      !guestDoc.configured &&
      guestEntries.length === 0 &&
      !hasWorkspaceContent(guestDoc) &&
      planning.length === 0 &&
      !guestDoc.tasks.some((task) => (task.attempts ?? []).length > 0) &&
      guestDoc.passHistory.length === 0;
    if (untouched) return false;

    // Goals and milestones get fresh ids: the guest's ids may already exist in the account.
    const freshIds = new Map<string, string>();
    const parents = planning.filter((item) => item.kind !== 'action');
    for (const item of parents) freshIds.set(item.id, requestId());

    const moved: OutboxEntry[] = [];
    for (const entry of guestEntries) {
      const action = structuredClone(entry.action) as unknown as Loose;
      if (action.kind === 'horizon' || isGoalOrMilestoneSave(action)) continue;
      if (action.kind === 'setup') {
        delete action.goal;
        delete action.month;
      }
      const item = action.planningItem as PlanningItem | undefined;
      if (item && item.parentId != null && freshIds.has(item.parentId)) item.parentId = freshIds.get(item.parentId)!;
      moved.push({ ...entry, action: action as unknown as ServerAction });
    }

    const now = new Date().toISOString();
    const created: OutboxEntry[] = [...parents]
      .sort((a, b) => (a.kind === b.kind ? 0 : a.kind === 'goal' ? -1 : 1))
      .map((item) => {
        const mutationId = requestId();
        const planningItem: PlanningItem = {
          ...structuredClone(item),
          id: freshIds.get(item.id)!,
          parentId: item.parentId != null ? (freshIds.get(item.parentId) ?? null) : null,
          version: 0,
        };
        const action = {
          kind: 'planning-save',
          mutationId,
          revision: account.local.revision,
          occurredAt: now,
          planningItem,
        } as ServerAction;
        return pendingGuestEntry(action);
      });

    // The guest's pass lives only in its document, which the fresh guest row replaces below.
    const handover = guestPassHandover(account.local, guestDoc, now, requestId());
    const ended: OutboxEntry[] = handover.ended ? [pendingGuestEntry(handover.ended)] : [];

    const combined = [
      ...moved.filter((entry) => entry.action.kind === 'setup'),
      ...created,
      ...moved.filter((entry) => entry.action.kind !== 'setup'),
      ...ended,
    ];

    // The account already has its own settings; the guest's would overwrite them.
    const accountConfigured = account.local.configured;
    const dropped = (entry: OutboxEntry) => entry.action.kind === 'settings' && accountConfigured;
    const asQueued = (entry: OutboxEntry): ServerAction =>
      (entry.action.kind === 'setup' ? { ...entry.action, merge: true } : entry.action) as ServerAction;

    // A dry run on the account's copy. An action the account refuses is left out, as a rebase
    // drops it, so one stale step cannot hold back the rest of the guest's work for ever; the
    // user is told how many were left out (the archived guest copy still holds them).
    // Replay steps never change their input: the account's copy is read, not cloned.
    let check = account.local;
    const refused = new Set<string>();
    for (const entry of combined) {
      if (dropped(entry)) continue;
      try {
        check = replayStep(check, asQueued(entry) as Mutation);
      } catch {
        refused.add(entry.id);
      }
    }

    const movedIds = new Set(moved.filter((entry) => !refused.has(entry.id)).map((entry) => entry.id));
    const left = guestEntries.filter((entry) => !movedIds.has(entry.id)).map((entry) => entry.id);
    await offlineDb.outbox.bulkDelete(left);

    const last = (await outboxOf(account.id)).at(-1);
    let order = last?.order ?? 0;
    let queued = 0;
    for (const entry of combined) {
      if (refused.has(entry.id)) continue;
      if (dropped(entry)) {
        await offlineDb.outbox.delete(entry.id);
        continue;
      }
      order += 1;
      queued += 1;
      const { errorCode: _code, protocol: _protocol, ...rest } = entry;
      void _code;
      void _protocol;
      await offlineDb.outbox.put({
        ...rest,
        workspaceId: account.id,
        order,
        enqueuedAt: entry.enqueuedAt ?? Date.now(),
        action: { ...asQueued(entry), accountId: account.accountId },
        request: null,
        state: 'pending',
        error: null,
      });
    }

    const importId = `import-source:${requestId()}`;
    if ((await outboxOf(account.id)).length > 0) account.transferFrom = importId;
    else delete account.transferFrom;
    const copy = { ...structuredClone(guest), id: importId, locked: true, archived: queued === 0 };
    delete copy.transferFrom;
    if (queued > 0) copy.transferFrom = account.id;
    await offlineDb.workspaces.put(copy);

    await offlineDb.workspaces.put(guestRow());
    // A device pass under way on the local copy is what the rebase keeps of it.
    if (handover.carried) {
      account.local = { ...account.local, pass: handover.carried };
      if (guest.startingPointPassId === handover.carried.id) account.startingPointPassId = guest.startingPointPassId;
      else delete account.startingPointPassId;
    }
    await rebaseWorkspace(account);
    if (refused.size > 0) await offlineDb.settings.update(SESSION_ID, { combineLeftOut: refused.size });
    return true;
  });
}

/** The user's "Combine": combines, then starts uploading what it queued. */
export async function combineAndPush(): Promise<void> {
  await combineGuestWorkspace();
  void pushOutbox();
}

/** Closes the notice that a combine left some guest changes out. */
export async function dismissCombineLeftOut(): Promise<void> {
  await offlineDb.transaction('rw', offlineDb.settings, async () => {
    const record = await offlineDb.settings.get(SESSION_ID);
    if (!record || record.combineLeftOut === undefined) return;
    const { combineLeftOut: _count, ...rest } = record;
    void _count;
    await offlineDb.settings.put(rest);
  });
}

/** The user's "Keep separate": the combine prompt stays away for this account. */
export async function declineCombine(): Promise<void> {
  await offlineDb.transaction('rw', offlineDb.settings, async () => {
    const record = await offlineDb.settings.get(SESSION_ID);
    const userId = record?.user?.id;
    if (!record || !userId || record.declined.includes(userId)) return;
    await offlineDb.settings.put({ ...record, declined: [...record.declined, userId] });
  });
}
