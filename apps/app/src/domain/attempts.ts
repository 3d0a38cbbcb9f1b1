// Attempts (each crossing-off of a task), More to do with its trail rows,
// follow-up lineage, undo batches, put-first and the list order they share.
// Every function here changes the working copy it is given, in place.
import {
  DomainError,
  MAX_TASKS_PER_MUTATION,
  attemptsOf,
  insertByPosition,
  lastAttempt,
  normaliseNote,
  normaliseTitle,
  positionBounds,
  putFirstPosition,
  sortByPosition,
  type Attempt,
  type Task,
  type WorkspaceDocument,
} from './records';
import type { MutationOf, NewTaskEntry } from './actions';
import type { StepContext } from './step';

export const notCrossedOffMessage = 'This task is not crossed off';
export const alreadyContinuedMessage = 'This crossed-off task was already continued';
export const cannotUndoMessage = 'These tasks have changed and cannot be undone';
export const notContinuedMessage = 'This attempt was not continued';
export const originGoneMessage = 'The original crossed-off task is no longer available';
export const addOneTaskMessage = 'Add at least one task';
export const invalidLineageMessage = 'Invalid follow-up lineage';
export const putFirstTakenMessage = 'Work on the task you put first before choosing another';
export const noLongerFirstMessage = 'This task is no longer first';
export const tooManyTasksMessage = 'Add at most 200 tasks at once';

// ---------------------------------------------------------------------------
// Undo batches and adding tasks

/**
 * Every capture batch that lists the task can no longer be undone. The batches are shared with
 * the reducer's input, so a frozen one is replaced, not changed.
 */
export function freezeBatchesOf(doc: WorkspaceDocument, taskId: string): void {
  const batches = doc.captureBatches;
  for (let i = 0; i < batches.length; i++) {
    const batch = batches[i]!;
    if (batch.undoable && batch.taskIds.includes(taskId)) batches[i] = { ...batch, undoable: false };
  }
}

/**
 * Appends the entries as new open tasks at the end of the list, skipping ids
 * that already exist (a replay adds nothing twice). With a batch id that no
 * batch has yet, records the undo batch: the tasks this mutation continued,
 * then every entry.
 */
export function addNewTasks(
  doc: WorkspaceDocument,
  entries: readonly NewTaskEntry[],
  ctx: StepContext,
  batchId?: string | null,
): void {
  if (entries.length > MAX_TASKS_PER_MUTATION) throw new DomainError(tooManyTasksMessage);
  // A few entries are looked up directly; a set of every id pays off only for many.
  const ids = entries.length > 8 ? new Set(doc.tasks.map((task) => task.id)) : undefined;
  const added = new Set<string>();
  const exists = (id: string) => added.has(id) || (ids ? ids.has(id) : doc.tasks.some((task) => task.id === id));
  // Each appended task becomes the new high, so the bound is read once.
  let high = positionBounds(doc.tasks).high;
  for (const entry of entries) {
    if (exists(entry.id)) continue;
    const task: Task = {
      id: entry.id,
      title: normaliseTitle(entry.title),
      completed: false,
      createdAt: ctx.now,
      firstWritten: ctx.now,
      continuationOf: null,
      followUpOf: null,
      position: ++high,
      attempts: [],
    };
    if (entry.origin) {
      task.origin = { taskId: entry.origin.taskId };
      if (entry.origin.attemptId !== undefined) task.origin.attemptId = entry.origin.attemptId;
    }
    const note = normaliseNote(entry.note ?? '');
    if (note !== '') task.note = note;
    doc.tasks.push(task);
    added.add(task.id);
    if (entry.origin) freezeBatchesOf(doc, entry.origin.taskId);
  }
  if (batchId && !doc.captureBatches.some((batch) => batch.id === batchId)) {
    doc.captureBatches.push({
      id: batchId,
      taskIds: [...ctx.continued, ...entries.map((entry) => entry.id)],
      undoable: true,
    });
  }
}

// ---------------------------------------------------------------------------
// Crossing off and continuing

/** For an open task: appends a "done" attempt under the current title and crosses the task off. */
export function crossOffTask(task: Task, attemptId: string, at: string, passId: string | null): void {
  if (task.completed) return;
  const attempt: Attempt = { id: attemptId, at, passId, outcome: 'done', title: task.title };
  if (Array.isArray(task.attempts)) task.attempts.push(attempt);
  else task.attempts = [attempt];
  task.completed = true;
}

/**
 * Reducer step of cross-list and cross: crosses an open task off; a missing or
 * already crossed-off task changes nothing and is no error.
 */
export function crossOffByAction(
  doc: WorkspaceDocument,
  step: { taskId: string; completionId: string; passId?: string | null },
  ctx: StepContext,
): void {
  const task = doc.tasks.find((t) => t.id === step.taskId);
  if (!task || task.completed) return;
  crossOffTask(task, step.completionId, ctx.now, step.passId ?? null);
  freezeBatchesOf(doc, task.id);
}

/** Where More to do leaves things: the task keeps its place and the trail row goes to `trailPosition`, or the task moves to `taskPosition` and the trail row keeps the old place. */
export type ContinuePlacement = { trailPosition: number } | { taskPosition: number };

/**
 * Turns the last ("done") attempt into a "continued" one holding the old title
 * and the trail row's position, and reopens the task under the new title.
 */
export function continueTask(task: Task, newTitle: string, at: string, placement: ContinuePlacement): void {
  const last = lastAttempt(task);
  if (!last || !task.completed) throw new DomainError(notCrossedOffMessage);
  if (last.outcome !== 'done') throw new DomainError(alreadyContinuedMessage);
  last.outcome = 'continued';
  last.title = task.title;
  if ('trailPosition' in placement) {
    last.position = placement.trailPosition;
  } else {
    last.position = task.position;
    task.position = placement.taskPosition;
  }
  task.title = newTitle;
  task.createdAt = at;
  task.completed = false;
}

/** Some open task other than this one is put first. */
export function anotherTaskPutFirst(doc: Pick<WorkspaceDocument, 'tasks'>, taskId: string): boolean {
  return doc.tasks.some((t) => t.id !== taskId && !t.completed && t.putFirstAt !== undefined);
}

/** The task exists, is open, and no other open task is put first. */
export function canPutFirst(doc: Pick<WorkspaceDocument, 'tasks'>, taskId: string): boolean {
  const task = doc.tasks.find((t) => t.id === taskId);
  return task !== undefined && !task.completed && !anotherTaskPutFirst(doc, taskId);
}

/**
 * More to do as the reducer does it (capture, follow-up, advance). A task put
 * first stays first with its trail row above every row; any other task goes to
 * the end and its trail row keeps the old place.
 */
export function continueInList(doc: WorkspaceDocument, task: Task, continueTitle: string, ctx: StepContext): void {
  const title = normaliseTitle(continueTitle);
  const bounds = positionBounds(doc.tasks);
  if (task.putFirstAt !== undefined && !anotherTaskPutFirst(doc, task.id)) {
    continueTask(task, title, ctx.now, { trailPosition: bounds.low - 1 });
  } else {
    continueTask(task, title, ctx.now, { taskPosition: bounds.high + 1 });
    delete task.putFirstAt;
    delete task.putFirstFrom;
  }
  freezeBatchesOf(doc, task.id);
  if (!ctx.continued.includes(task.id)) ctx.continued.push(task.id);
  sortByPosition(doc.tasks);
}

/** Reverses More to do: the task returns to its trail row's place, title and note, crossed off again. */
export function undoContinuation(task: Task): void {
  const last = lastAttempt(task);
  if (!last || last.outcome !== 'continued' || task.completed) throw new DomainError(cannotUndoMessage);
  if (typeof last.position === 'number') task.position = last.position;
  task.title = last.title;
  if (last.note !== undefined) task.note = last.note;
  last.outcome = 'done';
  delete last.position;
  delete last.note;
  task.completed = true;
}

/** Removes one continued attempt and with it its trail row; the task itself is untouched. */
export function removeAttempt(task: Task, attemptId: string): void {
  const attempts = attemptsOf(task);
  const index = attempts.findIndex((a) => a.id === attemptId && a.outcome === 'continued');
  if (index < 0) throw new DomainError(notContinuedMessage);
  attempts.splice(index, 1);
}

/** The attempt with the id; without an id, the last attempt of a crossed-off task. */
export function referencedAttempt(task: Task, attemptId?: string | null): Attempt | undefined {
  if (attemptId) return attemptsOf(task).find((a) => a.id === attemptId);
  return task.completed ? lastAttempt(task) : undefined;
}

/**
 * The attempt a follow-up hangs on. When another device crossed the task off first, this
 * device's crossing added no attempt there, so the named one is missing: the follow-up then
 * goes to the task's last "done" attempt, which every replay and the service pick alike.
 */
function followUpAttempt(task: Task, attemptId?: string | null): Attempt | undefined {
  const named = referencedAttempt(task, attemptId);
  if (named || !attemptId || !task.completed) return named;
  return attemptsOf(task).findLast((a) => a.outcome === 'done');
}

// ---------------------------------------------------------------------------
// Reducer steps

/** follow-up: adds follow-ups of a crossed-off task as one undo batch, optionally continuing it. */
export function applyFollowUp(doc: WorkspaceDocument, mutation: MutationOf<'follow-up'>, ctx: StepContext): void {
  const task = doc.tasks.find((t) => t.id === mutation.taskId);
  const attempt = task ? followUpAttempt(task, mutation.attemptId) : undefined;
  if (!task || !attempt) throw new DomainError(originGoneMessage);
  const entries = mutation.tasks ?? [];
  if (entries.length === 0 && !mutation.continueTitle) throw new DomainError(addOneTaskMessage);
  for (const entry of entries) {
    const origin = entry.origin;
    const named = origin?.attemptId;
    if (
      !origin ||
      origin.taskId !== task.id ||
      (named !== undefined && named !== attempt.id && named !== mutation.attemptId)
    ) {
      throw new DomainError(invalidLineageMessage);
    }
  }
  // The mutation is input too: the lineage is completed on copies.
  const lineaged = entries.map((entry) => ({ ...entry, origin: { taskId: task.id, attemptId: attempt.id } }));
  doc.captureBatchId = ctx.mutationId;
  if (doc.captureBatches.some((batch) => batch.id === ctx.mutationId)) return;
  if (mutation.continueTitle) {
    if (attempt.outcome === 'continued') throw new DomainError(alreadyContinuedMessage);
    continueInList(doc, task, mutation.continueTitle, ctx);
  }
  addNewTasks(doc, lineaged, ctx, ctx.mutationId);
  doc.captureBatchId = ctx.mutationId;
}

/** undo: removes the batch's added tasks and reverses the continuations it made. */
export function applyUndo(doc: WorkspaceDocument, mutation: MutationOf<'undo'>): void {
  const batchIndex = doc.captureBatches.findIndex((b) => b.id === mutation.batchId);
  const batch = doc.captureBatches[batchIndex];
  if (!batch || !batch.undoable) throw new DomainError(cannotUndoMessage);
  const inBatch = new Set(batch.taskIds);
  const batchTasks = doc.tasks.filter((t) => inBatch.has(t.id));
  const reopened = batchTasks.filter((t) => !t.completed && lastAttempt(t)?.outcome === 'continued');
  const reopenedIds = new Set(reopened.map((t) => t.id));
  // A follow-up made since from one of the batch's added tasks would lose its
  // origin. One that names a reversed crossing-off keeps it: that attempt stays,
  // turned back to "done", so it does not block the undo.
  for (const task of doc.tasks) {
    if (inBatch.has(task.id) || !task.origin) continue;
    const { taskId } = task.origin;
    if (inBatch.has(taskId) && !reopenedIds.has(taskId)) throw new DomainError(cannotUndoMessage);
  }
  for (const task of reopened) undoContinuation(task);
  doc.tasks = doc.tasks.filter((t) => !inBatch.has(t.id) || reopenedIds.has(t.id));
  sortByPosition(doc.tasks);
  doc.captureBatches.splice(batchIndex, 1);
}

/** remove with an attemptId: drops one continued attempt (trail row) of the task. */
export function applyRemoveAttempt(doc: WorkspaceDocument, taskId: string, attemptId: string): void {
  const task = doc.tasks.find((t) => t.id === taskId);
  if (task) removeAttempt(task, attemptId);
}

/** put-first: moves the task above every task, remembering where it stood. */
export function applyPutFirst(doc: WorkspaceDocument, mutation: MutationOf<'put-first'>, ctx: StepContext): void {
  if (!canPutFirst(doc, mutation.taskId)) {
    if (ctx.replaying) return;
    throw new DomainError(putFirstTakenMessage);
  }
  const index = doc.tasks.findIndex((t) => t.id === mutation.taskId);
  const task = doc.tasks[index]!;
  if (task.putFirstAt !== undefined) {
    // Already put first (a replay, or a second tap): keep the remembered place,
    // or undo-put-first could no longer return the task to it.
    const alreadyFirst = doc.tasks.every((t) => t === task || t.position > task.position);
    if (alreadyFirst && task.position < 0) return;
  } else {
    task.putFirstFrom = task.position;
    task.putFirstAt = ctx.now;
  }
  task.position = putFirstPosition(doc.tasks);
  doc.tasks.splice(index, 1);
  doc.tasks.unshift(task);
}

/** undo-put-first: returns the task to the place it was put first from (or the end). */
export function applyUndoPutFirst(
  doc: WorkspaceDocument,
  mutation: MutationOf<'undo-put-first'>,
  ctx: StepContext,
): void {
  const index = doc.tasks.findIndex((t) => t.id === mutation.taskId);
  const task = doc.tasks[index];
  if (!task || task.completed || task.putFirstAt === undefined) {
    if (ctx.replaying) return;
    throw new DomainError(noLongerFirstMessage);
  }
  if (typeof task.putFirstFrom === 'number') {
    task.position = task.putFirstFrom;
  } else {
    let greatest = 0;
    for (const t of doc.tasks) if (t.position > greatest) greatest = t.position;
    task.position = greatest + 1;
  }
  delete task.putFirstAt;
  delete task.putFirstFrom;
  doc.tasks.splice(index, 1);
  insertByPosition(doc.tasks, task);
}

// ---------------------------------------------------------------------------
// Read functions

/** One crossing-off, as the statistics and the results screen see it. */
export interface AttemptEvent {
  id: string;
  taskId: string;
  passId: string | null;
  completedAt: string;
  /** The attempt was continued with More to do rather than finished. */
  workedOn: boolean;
}

/** Every attempt as an event, task by task in list order, oldest first within a task. */
export function attemptEvents(tasks: readonly Task[]): AttemptEvent[] {
  const events: AttemptEvent[] = [];
  for (const task of tasks) {
    for (const attempt of attemptsOf(task)) {
      events.push({
        id: attempt.id,
        taskId: task.id,
        passId: attempt.passId ?? null,
        completedAt: attempt.at,
        workedOn: attempt.outcome === 'continued',
      });
    }
  }
  return events;
}

/** A row of the list screen: a task, or the crossed-off trail row of one of its continued attempts. */
export type ListRow = Task & { trail?: { task: Task; attempt: Attempt } };

/** The list screen's rows: each task followed by its trail rows, all ordered by position (stable). */
export function expandTrails(tasks: readonly Task[]): ListRow[] {
  const rows: ListRow[] = [];
  for (const task of tasks) {
    rows.push(task);
    for (const attempt of attemptsOf(task)) {
      if (attempt.outcome !== 'continued' || typeof attempt.position !== 'number') continue;
      const row: ListRow = {
        ...task,
        id: attempt.id,
        title: attempt.title,
        completed: true,
        position: attempt.position,
        createdAt: attempt.at,
        trail: { task, attempt },
      };
      const note = attempt.note ?? task.note;
      if (note !== undefined) row.note = note;
      delete row.putFirstAt;
      delete row.putFirstFrom;
      delete row.arrivedAt;
      delete row.arrivalKind;
      rows.push(row);
    }
  }
  // Array#sort is stable, so equal positions keep the order built above.
  return rows.sort((a, b) => a.position - b.position);
}
