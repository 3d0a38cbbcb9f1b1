// Terms shared by both kinds of pass, the scan and the queue: which tasks are open and not yet
// attempted, the candidates of a new scan, and the capture batches a pass freezes.
import { attemptsOf, findTask, type Pass, type Task, type WorkspaceDocument } from './records';

export function taskExists(document: WorkspaceDocument, id: string): boolean {
  return findTask(document, id) !== undefined;
}

export function isTaskOpen(document: WorkspaceDocument, id: string): boolean {
  const task = findTask(document, id);
  return task !== undefined && !task.completed;
}

/** A pass is shared between the account's devices exactly when it carries a version. */
export function isSharedPass(pass: Pass | null | undefined): boolean {
  return pass != null && pass.version !== undefined && pass.version !== null;
}

export function timeValue(iso: string): number {
  return Date.parse(iso);
}

/** The task was crossed off during the pass: by its id, or at or after the pass started. */
export function attemptInPass(task: Task, pass: Pass): boolean {
  const started = timeValue(pass.startedAt);
  return attemptsOf(task).some(
    (attempt) => attempt.passId === pass.id || (!Number.isNaN(started) && timeValue(attempt.at) >= started),
  );
}

/** Holds for the ids of open tasks not yet attempted in the pass. */
export function openNotAttempted(document: WorkspaceDocument, pass: Pass): (id: string) => boolean {
  // Built once per call: normalisation asks about every candidate and pick.
  const eligible = new Set<string>();
  for (const task of document.tasks) if (!task.completed && !attemptInPass(task, pass)) eligible.add(task.id);
  return (id) => eligible.has(id);
}

/** Whether a scan picks its first candidate by itself; older passes lack the field. */
export function firstCandidateRuleOn(pass: Pass): boolean {
  return pass.kind === 'queue' ? pass.autoSelectFirstTask === true : pass.autoSelectFirstTask !== false;
}

/** Candidates of a new scan: open tasks in list order, minus the excluded and those attempted in the pass. */
export function candidateList(
  document: WorkspaceDocument,
  excluded: readonly string[] = [],
  pass?: Pass | null,
): { ids: string[]; startKind: 'list' } {
  const skip = new Set(excluded);
  const ids = document.tasks
    .filter((task) => !task.completed && !skip.has(task.id) && !(pass && attemptInPass(task, pass)))
    .map((task) => task.id);
  return { ids, startKind: 'list' };
}

/** Capture batches holding any of these tasks can no longer be undone. */
export function freezeCandidates(document: WorkspaceDocument, ids: readonly string[]): void {
  const set = new Set(ids);
  const batches = document.captureBatches;
  for (let i = 0; i < batches.length; i++) {
    const batch = batches[i]!;
    // Shared with the reducer's input: replaced, not changed.
    if (batch.undoable && batch.taskIds.some((id) => set.has(id))) batches[i] = { ...batch, undoable: false };
  }
}
