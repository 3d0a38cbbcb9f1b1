import { attemptEvents } from '@/domain';
import {
  GUEST_ROW_ID,
  getSession,
  isSharedPassAction,
  offlineDb,
  outboxOf,
  type OutboxEntry,
  type SessionRecord,
  type WorkspaceRow,
} from '@/store';

/** What the account shell reads in one live query. */
export interface ShellQuery {
  s: SessionRecord;
  row?: WorkspaceRow;
  guest?: WorkspaceRow;
  /** The active row's outbox, in order. */
  pending: OutboxEntry[];
}

export async function loadShellQuery(): Promise<ShellQuery | undefined> {
  const s = await getSession();
  if (!s) return undefined;
  const [row, guest, pending] = await Promise.all([
    offlineDb.workspaces.get(s.active),
    offlineDb.workspaces.get(GUEST_ROW_ID),
    outboxOf(s.active),
  ]);
  return { s, row, guest, pending };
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

export function isTransferring(q: ShellQuery): boolean {
  return Boolean(q.row?.transferFrom);
}

export function offersCombine(q: ShellQuery): boolean {
  const { s, row, guest } = q;
  return Boolean(
    s.user &&
    !s.resolvingCombine &&
    row?.accountId &&
    guest?.local.configured === true &&
    !guest.archived &&
    !guest.transferFrom &&
    !isTransferring(q) &&
    !s.declined.includes(s.user.id),
  );
}

/** The guest's tasks and their completion records, counted for the combine offer. */
export function combineCounts(guest: WorkspaceRow | undefined): { tasks: number; records: number } {
  const tasks = guest?.local.tasks ?? [];
  return { tasks: tasks.length, records: attemptEvents(tasks).length };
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

export function syncStatus(q: ShellQuery, blocked: OutboxEntry | undefined): SyncStatus {
  const { s, row, pending } = q;
  if (blocked) return { label: 'Needs attention', icon: 'warning' };
  if (!row?.accountId) return { label: 'Saved on this device', icon: 'monitor' };
  if (s.needsSignin) return { label: 'Sign in to sync', icon: 'cloud-off' };
  if (pending.length > 0) {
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
