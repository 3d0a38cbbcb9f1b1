// Focus recovery: when another device moved a shared pass first, the steps this device queued
// for it are given up in favour of the service's pass, but what the user did in them (tasks
// crossed off, follow-ups written) is kept as ordinary actions, their effects. Entries are
// marked at the refusal and turned into their effects only when their turn to be sent comes,
// so an effect is always judged against the freshest confirmed copy.
import { effectOfAction, isSharedPassAction, type Task, type WorkspaceDocument } from '@/domain';
import { offlineDb } from './db';
import { rebaseWorkspace } from './rebase';
import { firstOutboxEntry, outboxOf } from './rows';
import { isChangesResponse, type ChangesResponse } from './syncDocuments';
import { finishTransferIfDrained, installFocusRecovery, type FocusRecovery } from './syncQueue';
import type { OutboxEntry, ServerAction, WorkspaceRow } from './types';

export const FOCUS_CONFLICT = 'FOCUS_CONFLICT';

type Loose = Record<string, unknown> & { kind: string };

const loose = (action: ServerAction): Loose => action as unknown as Loose;
const sharedStep = (entry: OutboxEntry): boolean => isSharedPassAction(entry.action);

/**
 * Marks the refused entry (or, without one, the first shared step stored as blocked by a focus
 * conflict) and the shared steps queued after it, then rebases so the device shows only their
 * effects, and answers the rebased row. Runs inside the caller's transaction over workspaces and
 * outbox.
 */
export async function markFocusRecovery(row: WorkspaceRow, refusedEntryId?: string): Promise<WorkspaceRow | undefined> {
  const entries = await outboxOf(row.id);
  const start = entries.findIndex(
    (entry) =>
      (refusedEntryId !== undefined && entry.id === refusedEntryId) ||
      (entry.state === 'blocked' && entry.errorCode === FOCUS_CONFLICT && sharedStep(entry) && !entry.focusRecovery),
  );
  if (start < 0) return undefined;
  const first = entries[start]!;
  // A second refusal of an entry already under recovery keeps its batch: one notice per recovery.
  const group = first.focusRecovery ? [first] : entries.slice(start);
  const batch = first.focusRecovery?.batch ?? crypto.randomUUID();
  for (const entry of group) {
    if (!sharedStep(entry)) continue;
    const refused = entry.id === refusedEntryId;
    const marked: OutboxEntry = { ...entry, focusRecovery: { ...(entry.focusRecovery ?? { batch }) } };
    if (refused) marked.focusRecovery!.rejected = true;
    if (refused || entry.errorCode === FOCUS_CONFLICT) {
      marked.state = 'pending';
      marked.error = null;
      delete marked.errorCode;
    }
    await offlineDb.outbox.put(marked);
  }
  return rebaseWorkspace(row);
}

/** A copy of a capture effect with only the given tasks and no continuation. */
function captureOf(effect: Loose, tasks: unknown[]): Loose {
  const { taskId: _task, attemptId: _attempt, continueTitle: _title, ...rest } = effect;
  void _task;
  void _attempt;
  void _title;
  return { ...rest, tasks };
}

/** What an entry's effect still has to tell the service, or nothing when the service shows it all. */
function remainingEffect(base: WorkspaceDocument, entry: OutboxEntry): Loose | undefined {
  const found = effectOfAction(entry.action, crypto.randomUUID());
  const effect = found === undefined ? undefined : loose(found);
  if (!effect) return undefined;
  let kept = effect;
  if (effect.kind === 'capture') {
    const tasks = Array.isArray(effect.tasks) ? effect.tasks : [];
    kept = {
      ...effect,
      tasks: tasks.filter((task) => !serverShowsEffect(base, captureOf(effect, [task]) as unknown as ServerAction)),
    };
  }
  if (serverShowsEffect(base, kept as unknown as ServerAction)) return undefined;
  const accountId = loose(entry.action).accountId;
  if (typeof accountId === 'string') kept.accountId = accountId;
  return kept;
}

/**
 * The entry the push must send next. A marked entry is turned into its effect (or deleted when
 * it has none left) as it reaches the head of the queue. Runs inside the caller's transaction.
 */
export async function nextOutboxEntry(row: WorkspaceRow): Promise<OutboxEntry | undefined> {
  let current = row;
  for (;;) {
    const entry = await firstOutboxEntry(current.id);
    if (!entry) {
      await finishTransferIfDrained(current);
      return undefined;
    }
    const mark = entry.focusRecovery;
    if (!mark || entry.state === 'blocked') return entry;
    // A step refused before (blocked with a focus conflict) is sent once more as it stands; only a
    // second refusal gives it up.
    if (entry.request !== null && entry.request !== undefined && !mark.rejected) return entry;

    const effect = remainingEffect(current.base, entry);
    if (current.focusRecoveryNotice?.id !== mark.batch) {
      current = { ...current, focusRecoveryNotice: { id: mark.batch, at: new Date().toISOString() } };
      await offlineDb.workspaces.put(current);
    }
    let recovered: OutboxEntry | undefined;
    if (effect) {
      const { errorCode: _code, focusRecovery: _mark, protocol: _protocol, ...rest } = entry;
      void _code;
      void _mark;
      void _protocol;
      recovered = {
        ...rest,
        action: effect as unknown as ServerAction,
        recoveredEffect: true,
        request: null,
        state: 'pending',
        error: null,
      };
      await offlineDb.outbox.put(recovered);
    } else {
      await offlineDb.outbox.delete(entry.id);
    }
    current = await rebaseWorkspace(current);
    if (recovered) return recovered;
  }
}

/** The tasks the service is known to hold: the base's, plus those a reply brings. */
function candidateTasks(base: WorkspaceDocument, reply?: WorkspaceDocument | ChangesResponse): Task[] {
  const tasks = [...base.tasks];
  if (!reply) return tasks;
  if (isChangesResponse(reply)) {
    for (const batch of reply.batches) {
      for (const change of batch.changes) {
        if (change.collection === 'tasks' && change.value !== null && typeof change.value === 'object') {
          tasks.push(change.value as Task);
        }
      }
    }
  } else if (Array.isArray(reply.tasks)) {
    tasks.push(...reply.tasks);
  }
  return tasks;
}

const sameTime = (a: unknown, b: unknown): boolean =>
  typeof a === 'string' && typeof b === 'string' && (a === b || Date.parse(a) === Date.parse(b));

const attemptsOf = (task: Task) => (Array.isArray(task.attempts) ? task.attempts : []);

/** The service's copy of a task: the latest one known (a reply's copy comes after the base's). */
const latestTask = (tasks: Task[], id: unknown): Task | undefined => tasks.findLast((task) => task.id === id);

/**
 * A recovered crossing is shown when sending it would change nothing at the service: the task is
 * gone, crossed off there now, or holds the crossing itself (an attempt with its completion id, at
 * its time). An earlier attempt of a task that is open again does not count: the user's crossing
 * would be lost.
 */
function crossingShown(tasks: Task[], effect: Loose): boolean {
  const task = latestTask(tasks, effect.taskId);
  if (!task || task.completed === true) return true;
  return attemptsOf(task).some(
    (attempt) =>
      attempt.id === effect.completionId &&
      (effect.occurredAt === undefined || sameTime(attempt.at, effect.occurredAt)),
  );
}

/**
 * A recovered More to do is shown unless the service would still make it: only a crossed-off task
 * whose continued attempt (the one named, or else the last) is a "done" one is continued there. A
 * task that is gone, an attempt that is missing or already continued would leave it blocked.
 */
function continuationShown(tasks: Task[], effect: Loose): boolean {
  const task = latestTask(tasks, effect.taskId);
  if (!task || task.completed !== true) return true;
  const attempts = attemptsOf(task);
  const attempt =
    typeof effect.attemptId === 'string'
      ? attempts.find((a) => a.id === effect.attemptId)
      : attempts[attempts.length - 1];
  return attempt?.outcome !== 'done';
}

const originTask = (task: { origin?: { taskId?: string } | null }): string | null => task.origin?.taskId ?? null;

/** Whether the base (plus the reply's tasks) already shows a recovered effect. */
export function serverShowsEffect(
  base: WorkspaceDocument,
  effect: ServerAction,
  reply?: WorkspaceDocument | ChangesResponse,
): boolean {
  const action = loose(effect);
  const tasks = candidateTasks(base, reply);
  if (action.kind === 'capture') {
    const added = Array.isArray(action.tasks)
      ? (action.tasks as Array<{ id: string; origin?: { taskId?: string } }>)
      : [];
    const allAdded = added.every((wanted) =>
      tasks.some((task) => task.id === wanted.id && originTask(task) === originTask(wanted)),
    );
    const continuing = typeof action.continueTitle === 'string';
    return allAdded && (!continuing || continuationShown(tasks, action));
  }
  if (action.kind === 'cross-list') return crossingShown(tasks, action);
  return true;
}

export const focusRecovery: FocusRecovery = { markFocusRecovery, nextOutboxEntry, serverShowsEffect };

// The push runs wherever the store is loaded; recovery takes part from then on.
installFocusRecovery(focusRecovery);
