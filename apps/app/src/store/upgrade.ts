// Conversion of documents and queued actions written by the older task model (continuation
// chains and completion events) to the attempt model.
/* eslint-disable @typescript-eslint/no-explicit-any */

export interface RemapEntry {
  task: string;
  attempt?: string;
}

/** Old task id → the task (and attempt) it became. */
export type TaskIdRemap = Map<string, RemapEntry>;

type Loose = Record<string, any>;

const mapId = (table: TaskIdRemap, id: string): string => table.get(id)?.task ?? id;

function unique(ids: string[]): string[] {
  return [...new Set(ids)];
}

function hasAttemptModel(tasks: Loose[]): boolean {
  return tasks.some((task) => task && task.attempts !== undefined);
}

/** Where a follow-up of an old task now points. */
export function remapOrigin(table: TaskIdRemap, mergedTasks: Loose[], oldTaskId: string): Loose {
  const entry = table.get(oldTaskId);
  if (!entry) return { taskId: oldTaskId };
  if (entry.attempt) return { taskId: entry.task, attemptId: entry.attempt };
  const origin: Loose = { taskId: entry.task };
  const merged = mergedTasks.find((task) => task.id === entry.task);
  const attempts: Loose[] = merged?.attempts ?? [];
  if (merged?.completed && attempts.length > 0) origin.attemptId = attempts[attempts.length - 1]!.id;
  return origin;
}

export function remapPassIds(pass: Loose, map: (id: string) => string): Loose {
  const out: Loose = { ...pass };
  if (Array.isArray(pass.candidates)) out.candidates = pass.candidates.map(map);
  if (Array.isArray(pass.dots)) out.dots = pass.dots.map(map);
  if (typeof pass.crossedTaskId === 'string') out.crossedTaskId = map(pass.crossedTaskId);
  if (Array.isArray(pass.queue)) out.queue = unique(pass.queue.map(map));
  if (Array.isArray(pass.untouched)) out.untouched = unique(pass.untouched.map(map));
  return out;
}

export function migrateDocumentToV2<D>(document: D, table: TaskIdRemap): D {
  const doc = document as Loose;
  const tasks: Loose[] = Array.isArray(doc?.tasks) ? doc.tasks : [];
  if (!doc || hasAttemptModel(tasks)) return document;

  const byId = new Map<string, Loose>(tasks.map((task) => [task.id, task]));
  const eventOf = new Map<string, Loose>();
  for (const event of Array.isArray(doc.completionEvents) ? doc.completionEvents : []) {
    if (event && typeof event.taskId === 'string') eventOf.set(event.taskId, event);
  }

  // When several tasks continue one task, the lowest position is the continuation.
  const continuationOf = new Map<string, Loose>();
  for (const task of tasks) {
    const previous = task.continuationOf;
    if (typeof previous !== 'string' || previous === task.id || !byId.has(previous)) continue;
    const current = continuationOf.get(previous);
    if (!current || task.position < current.position) continuationOf.set(previous, task);
  }
  const winners = new Set([...continuationOf.values()].map((task) => task.id));

  const visited = new Set<string>();
  const chainFrom = (head: Loose): Loose[] => {
    const chain: Loose[] = [];
    for (let member: Loose | undefined = head; member && !visited.has(member.id);) {
      visited.add(member.id);
      chain.push(member);
      member = continuationOf.get(member.id);
    }
    return chain;
  };
  const chains: Loose[][] = [];
  for (const task of tasks) if (!winners.has(task.id)) chains.push(chainFrom(task));
  // Continuations that only reach each other (a cycle) would otherwise vanish.
  for (const task of [...tasks].sort((a, b) => a.position - b.position)) {
    if (!visited.has(task.id)) chains.push(chainFrom(task));
  }

  const merged: Loose[] = [];
  for (const chain of chains) {
    const head = chain[0]!;
    const live = chain[chain.length - 1]!;
    const attempts: Loose[] = [];
    for (const member of chain.slice(0, -1)) {
      const event = eventOf.get(member.id);
      const attempt: Loose = {
        id: event?.id ?? member.id,
        at: event?.completedAt ?? member.createdAt,
        passId: event?.passId ?? null,
        outcome: 'continued',
        title: member.title,
        position: member.position,
      };
      if (typeof member.note === 'string' && member.note !== '' && member.note !== live.note) {
        attempt.note = member.note;
      }
      attempts.push(attempt);
      table.set(member.id, { task: head.id, attempt: attempt.id });
    }
    const lastEvent = eventOf.get(live.id);
    if (lastEvent && live.completed) {
      attempts.push({
        id: lastEvent.id,
        at: lastEvent.completedAt,
        passId: lastEvent.passId ?? null,
        outcome: 'done',
        title: live.title,
      });
    }
    table.set(live.id, { task: head.id });
    const task: Loose = {
      ...live,
      id: head.id,
      firstWritten: head.firstWritten,
      continuationOf: null,
      followUpOf: null,
      attempts,
    };
    delete task.origin;
    if (typeof head.followUpOf === 'string') task.origin = { taskId: head.followUpOf };
    merged.push(task);
  }
  for (const task of merged) {
    if (task.origin) task.origin = remapOrigin(table, merged, task.origin.taskId);
  }
  merged.sort((a, b) => a.position - b.position);

  const map = (id: string) => mapId(table, id);
  const out: Loose = { ...doc, tasks: merged, completionEvents: [] };
  if (Array.isArray(doc.passHistory)) {
    out.passHistory = doc.passHistory.map((entry: Loose) => ({
      ...entry,
      candidateIds: Array.isArray(entry.candidateIds) ? entry.candidateIds.map(map) : entry.candidateIds,
    }));
  }
  if (Array.isArray(doc.captureBatches)) {
    out.captureBatches = doc.captureBatches.map((batch: Loose) => {
      const { followUpUndo: _dropped, ...rest } = batch;
      void _dropped;
      return { ...rest, taskIds: unique((batch.taskIds ?? []).map(map)) };
    });
  }
  if (doc.pass) out.pass = remapPassIds(doc.pass, map);
  if (Array.isArray(doc.schedules)) {
    out.schedules = doc.schedules.map((schedule: Loose) => {
      const next: Loose = { ...schedule };
      if (typeof schedule.currentTaskId === 'string') next.currentTaskId = map(schedule.currentTaskId);
      if (schedule.heldTask) {
        next.heldTask = {
          ...schedule.heldTask,
          id: map(schedule.heldTask.id),
          continuationOf: null,
          followUpOf: null,
          attempts: [],
        };
      }
      return next;
    });
  }
  if (Array.isArray(doc.planning)) {
    out.planning = doc.planning.map((item: Loose) =>
      typeof item.taskId === 'string' ? { ...item, taskId: map(item.taskId) } : item,
    );
  }
  delete out.syncCursor;
  delete out.syncToken;
  return out as D;
}

const droppedForAbsorbed = new Set(['rename', 'note', 'cross-list', 'cross']);

/** Rewrites queued actions to name the merged tasks; drops those that no longer make sense. */
export function migrateQueuedActions<A>(actions: A[], table: TaskIdRemap): A[] {
  const kept: A[] = [];
  for (const original of actions) {
    const action: Loose = structuredClone(original as Loose);
    if (typeof action.taskId === 'string') {
      const entry = table.get(action.taskId);
      if (entry) {
        action.taskId = entry.task;
        if (entry.attempt) {
          if (droppedForAbsorbed.has(action.kind)) continue;
          if (action.kind === 'remove' || action.kind === 'follow-up') action.attemptId = entry.attempt;
        }
      }
    }
    if (Array.isArray(action.candidateIds))
      action.candidateIds = action.candidateIds.map((id: string) => mapId(table, id));
    if (action.passHistory && Array.isArray(action.passHistory.candidateIds)) {
      action.passHistory.candidateIds = action.passHistory.candidateIds.map((id: string) => mapId(table, id));
    }
    if (Array.isArray(action.tasks)) {
      const index = action.tasks.findIndex((task: Loose) => typeof task?.continuationOf === 'string');
      const continuation: Loose | undefined = index >= 0 ? action.tasks[index] : undefined;
      const rest: Loose[] = action.tasks.filter((_: Loose, i: number) => i !== index);
      action.tasks = rest.map((task) => {
        const { continuationOf: _c, followUpOf, firstWritten: _f, ...next } = task;
        void _c;
        void _f;
        if (typeof followUpOf === 'string') {
          const entry = table.get(followUpOf);
          next.origin = { taskId: entry?.task ?? followUpOf };
          if (entry?.attempt) next.origin.attemptId = entry.attempt;
        }
        return next;
      });
      if (continuation) {
        const target: RemapEntry = table.get(continuation.continuationOf) ?? { task: continuation.continuationOf };
        table.set(continuation.id, { task: target.task });
        if (action.kind === 'capture') action.taskId = target.task;
        action.continueTitle = continuation.title;
        if (target.attempt) action.attemptId = target.attempt;
      }
    }
    kept.push(action as A);
  }
  return kept;
}
