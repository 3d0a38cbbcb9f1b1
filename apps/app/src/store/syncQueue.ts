// The push's view of a row's queue: which entry goes next, and the hooks through which focus
// recovery takes part. Recovery of a shared focus pass plugs in with `installFocusRecovery`;
// until it does, the queue is sent strictly in order and a shared-pass step refused with
// FOCUS_CONFLICT is blocked like any other refusal (its rebase already shows only its effect).
import type { WorkspaceDocument } from '@/domain';
import { offlineDb } from './db';
import { firstOutboxEntry } from './rows';
import type { ChangesResponse } from './syncDocuments';
import type { OutboxEntry, ServerAction, WorkspaceRow } from './types';

export interface FocusRecovery {
  /**
   * Marks the refused entry (or restarts a stored FOCUS_CONFLICT) and rebases; inside the caller's
   * transaction. Answers the rebased row when it marked anything.
   */
  markFocusRecovery(row: WorkspaceRow, refusedEntryId?: string): Promise<WorkspaceRow | undefined>;
  /** The entry to send next; inside the caller's transaction. */
  nextOutboxEntry(row: WorkspaceRow): Promise<OutboxEntry | undefined>;
  /** Whether the base (plus the reply's tasks) already shows a recovered effect. */
  serverShowsEffect(
    base: WorkspaceDocument,
    effect: ServerAction,
    reply?: WorkspaceDocument | ChangesResponse,
  ): boolean;
}

let recovery: FocusRecovery | null = null;

export function installFocusRecovery(implementation: FocusRecovery | null): void {
  recovery = implementation;
}

export function focusRecovery(): FocusRecovery | null {
  return recovery;
}

/**
 * Combined guest work is fully uploaded once the account row's queue is empty: the retained
 * copy is archived and both rows forget the transfer. Inside the caller's transaction.
 */
export async function finishTransferIfDrained(row: WorkspaceRow): Promise<WorkspaceRow> {
  if (!row.transferFrom) return row;
  if (await firstOutboxEntry(row.id)) return row;
  const source = await offlineDb.workspaces.get(row.transferFrom);
  if (source) {
    const { transferFrom: _done, ...archived } = source;
    void _done;
    await offlineDb.workspaces.put({ ...archived, archived: true });
  }
  const { transferFrom: _gone, ...rest } = row;
  void _gone;
  const next: WorkspaceRow = rest;
  await offlineDb.workspaces.put(next);
  return next;
}

/** The next entry to send: focus recovery's choice when it is installed, else the oldest. */
export async function nextEntryToSend(row: WorkspaceRow): Promise<OutboxEntry | undefined> {
  if (recovery) return recovery.nextOutboxEntry(row);
  const first = await firstOutboxEntry(row.id);
  if (!first) await finishTransferIfDrained(row);
  return first;
}
