import { useLiveQuery } from 'dexie-react-hooks';
import { offlineDb } from './db';
import { GUEST_ROW_ID, SESSION_ID, type OutboxEntry, type SessionRecord, type WorkspaceRow } from './types';
import { outboxOf } from './rows';

/** Re-renders with every committed change of what the query reads; undefined while loading. */
export { useLiveQuery };

export function useSessionRecord(): SessionRecord | undefined {
  return useLiveQuery(() => offlineDb.settings.get(SESSION_ID), []);
}

export function useWorkspaceRow(id: string | undefined): WorkspaceRow | null | undefined {
  return useLiveQuery(async () => (id ? ((await offlineDb.workspaces.get(id)) ?? null) : null), [id]);
}

export function useActiveRowId(): string | undefined {
  return useLiveQuery(async () => (await offlineDb.settings.get(SESSION_ID))?.active ?? GUEST_ROW_ID, []);
}

export function useOutbox(workspaceId: string | undefined): OutboxEntry[] | undefined {
  return useLiveQuery(() => (workspaceId ? outboxOf(workspaceId) : []), [workspaceId]);
}
