import Dexie from 'dexie';
import { newWorkspaceDocument } from '@/domain/policies';
import { codePointLength, MAX_TITLE_LENGTH } from '@/domain/records';
import { automationDelay } from './automationDelay';
import { leaveBasesOut } from './baseRecords';
import { offlineDb } from './db';
import {
  accountRowId,
  GUEST_ROW_ID,
  SAVE_LIST_FIRST,
  SESSION_ID,
  WORKSPACE_CHANGED,
  type OnboardingState,
  type OutboxEntry,
  type SessionRecord,
  type WorkspaceRow,
} from './types';

export function defaultSession(): SessionRecord {
  return {
    id: SESSION_ID,
    active: GUEST_ROW_ID,
    user: null,
    signedOut: false,
    logoutPending: false,
    loginRequested: false,
    declined: [],
  };
}

export function guestRow(): WorkspaceRow {
  const doc = newWorkspaceDocument();
  return { id: GUEST_ROW_ID, accountId: null, base: doc, local: structuredClone(doc), locked: false };
}

/** Makes sure the guest row and the session record exist, and shows the signed-in account. */
export async function ensureLocalRows(): Promise<void> {
  await offlineDb.transaction('rw', offlineDb.workspaces, offlineDb.settings, async () => {
    // Checked by key: reading the row would load the whole workspace just to see that it exists.
    if ((await offlineDb.workspaces.where(':id').equals(GUEST_ROW_ID).count()) === 0)
      await offlineDb.workspaces.put(guestRow());
    const session = await offlineDb.settings.get(SESSION_ID);
    if (!session) {
      await offlineDb.settings.put(defaultSession());
      return;
    }
    if (!session.user || session.signedOut) return;
    const id = accountRowId(session.user.id);
    const row = await offlineDb.workspaces.get(id);
    if (row && !row.locked && session.active !== id) await offlineDb.settings.update(SESSION_ID, { active: id });
  });
}

export function getSession(): Promise<SessionRecord | undefined> {
  return offlineDb.settings.get(SESSION_ID);
}

/** The row the main window shows, or nothing when it is missing or locked (no fallback). */
export async function activeWorkspaceRow(): Promise<WorkspaceRow | undefined> {
  const session = await getSession();
  const row = await offlineDb.workspaces.get(session?.active ?? GUEST_ROW_ID);
  return row && !row.locked ? row : undefined;
}

function queueOf(workspaceId: string) {
  return offlineDb.outbox
    .where('[workspaceId+order]')
    .between([workspaceId, Dexie.minKey], [workspaceId, Dexie.maxKey], true, true);
}

/** A workspace row as the page shows it: nothing on screen shows the confirmed copy. */
export type ShownRow = Omit<WorkspaceRow, 'base'>;

/**
 * Runs the reads of what the page shows in one read-only transaction whose row reads leave the
 * confirmed copy out. Live queries re-run after every commit, a drain's included, and each
 * transaction and each confirmed-copy read is a request the next write waits behind.
 */
export function readShown<T>(work: () => Promise<T>): Promise<T> {
  return offlineDb.transaction('r', offlineDb.settings, offlineDb.workspaces, offlineDb.outbox, (tx) => {
    leaveBasesOut(tx.idbtrans);
    return work();
  });
}

/** The session and its active row (locked or not) as the page shows them, in one transaction. */
export function readActiveShown(): Promise<{ session: SessionRecord | undefined; row: ShownRow | undefined }> {
  return readShown(async () => {
    const session = await getSession();
    const row: ShownRow | undefined = await offlineDb.workspaces.get(session?.active ?? GUEST_ROW_ID);
    return { session, row };
  });
}

export function outboxOf(workspaceId: string): Promise<OutboxEntry[]> {
  return queueOf(workspaceId).toArray();
}

/** The oldest queued entry, read alone: the push takes one at a time from a queue of any length. */
export function firstOutboxEntry(workspaceId: string): Promise<OutboxEntry | undefined> {
  return queueOf(workspaceId).first();
}

/** The active, unlocked row inside a running transaction, or "Workspace changed". */
export async function writableRow(workspaceId: string): Promise<WorkspaceRow> {
  const [row, session] = await Promise.all([offlineDb.workspaces.get(workspaceId), offlineDb.settings.get(SESSION_ID)]);
  if (!row || row.locked || (session?.active ?? GUEST_ROW_ID) !== workspaceId) throw new Error(WORKSPACE_CHANGED);
  return row;
}

export type OnboardingValue = 'compose' | 'consumed' | Partial<OnboardingState>;

export async function storeOnboarding(workspaceId: string, value: OnboardingValue): Promise<void> {
  await automationDelay();
  await offlineDb.transaction('rw', offlineDb.workspaces, offlineDb.settings, async () => {
    const row = await writableRow(workspaceId);
    if (value === 'compose') {
      if (!row.local.configured) throw new Error(SAVE_LIST_FIRST);
      delete row.onboarding;
      row.composeOnOpen = true;
    } else if (value === 'consumed') {
      delete row.composeOnOpen;
      delete row.composeDraft;
    } else if (!row.local.configured) {
      row.onboarding = { step: 0, draft: '', ...row.onboarding, ...value };
    }
    await offlineDb.workspaces.put(row);
  });
}

const MAX_LINKED_TASKS = 20;

/** Keeps tasks that arrived in the application's address for the composer or the first-run flow. */
export async function keepLinkedTasks(titles: readonly string[]): Promise<void> {
  const kept: string[] = [];
  for (const raw of titles) {
    const title = raw.trim();
    if (!title || codePointLength(title) > MAX_TITLE_LENGTH || kept.includes(title)) continue;
    kept.push(title);
    if (kept.length === MAX_LINKED_TASKS) break;
  }
  if (kept.length === 0) return;
  await offlineDb.transaction('rw', offlineDb.workspaces, offlineDb.settings, async () => {
    const session = await offlineDb.settings.get(SESSION_ID);
    const row = await offlineDb.workspaces.get(session?.active ?? GUEST_ROW_ID);
    if (!row || row.locked) return;
    if (row.local.configured) {
      row.composeOnOpen = true;
      row.composeDraft = kept[0];
    } else {
      const stored = row.onboarding;
      const earlier = stored?.tasks
        ? stored.tasks
        : (stored?.draft ?? '')
            .split(/\r?\n/)
            .map((line) => line.trim())
            .filter(Boolean);
      row.onboarding = {
        step: 4,
        draft: stored?.tasks ? stored.draft : '',
        tasks: [...kept, ...earlier.filter((title) => !kept.includes(title))],
      };
    }
    await offlineDb.workspaces.put(row);
  });
}

/** Completes only after every earlier write transaction has committed. */
export async function flushPendingWrites(): Promise<void> {
  await offlineDb.transaction('rw', offlineDb.settings, offlineDb.workspaces, offlineDb.outbox, async () => {});
}

/** Ends the starting-point mode of a choosing pass; nothing changes when the mark moved on. */
export async function clearStartingPoint(workspaceId: string, passId: string): Promise<void> {
  await offlineDb.transaction('rw', offlineDb.workspaces, offlineDb.settings, async () => {
    const row = await writableRow(workspaceId);
    if (row.startingPointPassId !== passId || row.local.pass?.id !== passId) return;
    delete row.startingPointPassId;
    await offlineDb.workspaces.put(row);
  });
}
