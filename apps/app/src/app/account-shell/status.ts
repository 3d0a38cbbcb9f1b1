import { attemptEvents } from '@/domain';
import {
  GUEST_ROW_ID,
  getSession,
  isSharedPassAction,
  offlineDb,
  outboxOf,
  firstOutboxEntry,
  readShown,
  type OutboxEntry,
  type SessionRecord,
  type ShownRow,
  type WorkspaceRow,
} from '@/store';

/** The fields of the active row the account shell shows. */
export type ShellRow = Pick<
  WorkspaceRow,
  'id' | 'accountId' | 'transferFrom' | 'uploadError' | 'refreshError' | 'lastSuccessfulSyncAt' | 'focusRecoveryNotice'
>;

/** What the combine offer needs of the guest row. */
export interface GuestSummary {
  configured: boolean;
  archived: boolean;
  transferring: boolean;
  /** The guest's tasks and their completion records. */
  tasks: number;
  records: number;
}

/**
 * What the account shell reads in one live query: a few fields, not whole rows, so a write
 * that changes nothing it shows gives an equal answer and the bar does not render again.
 */
export interface ShellQuery {
  s: SessionRecord;
  row?: ShellRow;
  /** Read by a live query of its own (see loadGuestSummary). */
  guest?: GuestSummary;
  /**
   * Whether the active row's queue holds anything. Not how much: the count changes with every
   * entry a drain takes off, and an answer that changes renders the shell again each time.
   */
  pending: boolean;
  /** The first blocked change the user must decide on. */
  blocked?: OutboxEntry;
}

function shellRowOf(row: ShownRow | undefined): ShellRow | undefined {
  if (!row) return undefined;
  const { id, accountId, transferFrom, uploadError, refreshError, lastSuccessfulSyncAt, focusRecoveryNotice } = row;
  const shown: ShellRow = { id, accountId };
  if (transferFrom !== undefined) shown.transferFrom = transferFrom;
  if (uploadError !== undefined) shown.uploadError = uploadError;
  if (refreshError !== undefined) shown.refreshError = refreshError;
  if (lastSuccessfulSyncAt !== undefined) shown.lastSuccessfulSyncAt = lastSuccessfulSyncAt;
  if (focusRecoveryNotice !== undefined) shown.focusRecoveryNotice = focusRecoveryNotice;
  return shown;
}

export function loadShellQuery(): Promise<ShellQuery | undefined> {
  return readShown(async () => {
    const s = await getSession();
    if (!s) return undefined;
    const [row, first] = await Promise.all([offlineDb.workspaces.get(s.active), firstOutboxEntry(s.active)]);
    // Only the entry being sent is ever blocked, and the push stops at it: the queue's head tells.
    // A refused shared-pass step there is recovery's, and only then is the rest looked through.
    let blocked = blockedEntry(first ? [first] : []);
    if (!blocked && first?.state === 'blocked') blocked = blockedEntry(await outboxOf(s.active));
    const query: ShellQuery = { s, row: shellRowOf(row), pending: first !== undefined };
    if (blocked) query.blocked = blocked;
    return query;
  });
}

/** The guest row as the combine offer counts it; a live query of its own, as it rarely changes. */
export function loadGuestSummary(): Promise<GuestSummary | undefined> {
  return readShown(async () => guestSummaryOf(await offlineDb.workspaces.get(GUEST_ROW_ID)));
}

export function guestSummaryOf(guest: ShownRow | undefined): GuestSummary | undefined {
  if (!guest) return undefined;
  const tasks = guest.local.tasks;
  return {
    configured: guest.local.configured === true,
    archived: guest.archived === true,
    transferring: !!guest.transferFrom,
    tasks: tasks.length,
    records: attemptEvents(tasks).length,
  };
}

/** The first blocked change the user must decide on; a refused shared-pass step is focus recovery's. */
export function blockedEntry(pending: readonly OutboxEntry[]): OutboxEntry | undefined {
  return pending.find(
    (entry) =>
      entry.state === 'blocked' &&
      !(
        entry.errorCode === 'FOCUS_CONFLICT' &&
        isSharedPassAction(entry.action as Parameters<typeof isSharedPassAction>[0])
      ),
  );
}

export function isTransferring(q: Pick<ShellQuery, 'row'>): boolean {
  return Boolean(q.row?.transferFrom);
}

export function offersCombine(q: ShellQuery): boolean {
  const { s, row, guest } = q;
  return Boolean(
    s.user &&
    !s.resolvingCombine &&
    row?.accountId &&
    guest?.configured &&
    !guest.archived &&
    !guest.transferring &&
    !isTransferring(q) &&
    !s.declined.includes(s.user.id),
  );
}

export function accountLabel({ s, row }: Pick<ShellQuery, 's' | 'row'>): string {
  if (!s.user) return '';
  const name = s.user.name || 'Account';
  return row?.accountId && s.needsSignin ? `${name} · Session expired` : name;
}

export type SyncIcon = 'warning' | 'cloud-off' | 'cloud-upload' | 'cloud-check' | 'monitor';

export interface SyncStatus {
  label: string;
  icon: SyncIcon;
}

export function syncStatus(q: ShellQuery): SyncStatus {
  const { s, row, pending, blocked } = q;
  if (blocked) return { label: 'Needs attention', icon: 'warning' };
  if (!row?.accountId) return { label: 'Saved on this device', icon: 'monitor' };
  if (s.needsSignin) return { label: 'Sign in to sync', icon: 'cloud-off' };
  if (pending) {
    return row.uploadError
      ? { label: 'Sync failed · Uploads pending', icon: 'cloud-off' }
      : { label: 'Saved on this device · Sync pending', icon: 'cloud-upload' };
  }
  if (row.uploadError || row.refreshError) return { label: 'Sync failed · Saved on this device', icon: 'cloud-off' };
  if (row.lastSuccessfulSyncAt) return { label: 'Synced', icon: 'cloud-check' };
  return { label: 'Checking sync', icon: 'cloud-upload' };
}

/** The titles a refused change would have added, listed under a focus conflict. */
export function conflictTitles(entry: OutboxEntry): string[] {
  if (entry.errorCode !== 'FOCUS_CONFLICT') return [];
  const tasks = (entry.action as { tasks?: unknown }).tasks;
  if (!Array.isArray(tasks)) return [];
  return tasks
    .map((task) => (task && typeof task === 'object' ? (task as { title?: unknown }).title : undefined))
    .filter((title): title is string => typeof title === 'string');
}
