// Queue passes: a looping pass keeps its picks in a queue (head = the focused task), puts a task
// continued with More to do back at the end, and refills the queue when it runs low, either by a new
// scan the user reads (supply "pick") or straight from the list (supply "auto").
import { DomainError, isOpenTask, type Pass, type WorkspaceDocument } from './records';
import { policyFor } from './policies';
import type { StepContext } from './step';
import { candidateList, freezeCandidates, openNotAttempted, taskExists } from './passTerms';

/** A queue that shrinks to this many entries or fewer is refilled. */
export const REFILL_THRESHOLD = 2;
export const QUEUE_FULL = 'The queue is full';

/** Room the limit leaves beside the queue: unbounded without a limit. */
export function queueRoom(queue: readonly string[], limit: number | null): number {
  return limit === null ? Number.POSITIVE_INFINITY : Math.max(0, limit - queue.length);
}

export function queueShrankToRefill(oldQueue: readonly string[], newQueue: readonly string[]): boolean {
  return newQueue.length < oldQueue.length && newQueue.length <= REFILL_THRESHOLD;
}

function checkLimit(result: string[], added: number, limit: number | null): string[] {
  // Only growth beyond the limit is refused: a queue that already stands over it (an older
  // document) must still be workable, so adding nothing never fails.
  if (limit !== null && added > 0 && result.length > limit) throw new DomainError(QUEUE_FULL);
  return result;
}

/** The new picks in front of the queue, the last pick first when working from the end. */
export function picksInFront(
  queue: readonly string[],
  picks: readonly string[],
  workFrom: 'end' | 'beginning',
  limit: number | null,
): string[] {
  const fresh = picks.filter((id) => !queue.includes(id));
  if (workFrom === 'end') fresh.reverse();
  return checkLimit([...fresh, ...queue], fresh.length, limit);
}

/** The queue with the new tasks behind it. */
export function tasksBehind(
  queue: readonly string[],
  tasks: readonly string[],
  workFrom: 'end' | 'beginning',
  limit: number | null,
): string[] {
  const fresh = tasks.filter((id) => !queue.includes(id));
  if (workFrom === 'end') fresh.reverse();
  return checkLimit([...queue, ...fresh], fresh.length, limit);
}

/** Entries of the new queue that were untouched before or are new to the queue. */
export function untouchedAfterChange(
  untouched: readonly string[],
  oldQueue: readonly string[],
  newQueue: readonly string[],
): string[] {
  return newQueue.filter((id) => untouched.includes(id) || !oldQueue.includes(id));
}

/** The field is left out whenever it would be empty. */
function setUntouched(pass: Pass, ids: string[]): void {
  if (ids.length > 0) pass.untouched = ids;
  else delete pass.untouched;
}

function resetTimer(pass: Pass): void {
  pass.elapsedSeconds = 0;
  pass.focusStartedAt = null;
}

/** A new scan over the open tasks that are neither queued nor attempted in this pass. */
export function startRescan(document: WorkspaceDocument, pass: Pass): void {
  const list = candidateList(document, pass.queue ?? [], pass);
  // A rescan never picks its first candidate by itself.
  pass.autoSelectFirstTask = false;
  pass.phase = 'choosing';
  pass.scan = { startKind: list.startKind };
  pass.candidates = list.ids;
  pass.dots = [];
  pass.cursor = 0;
  pass.activeIndex = -1;
  pass.focusStartedAt = null;
  // New candidates freeze their capture batches as the first scan's did.
  freezeCandidates(document, list.ids);
}

/** Counts the refill down (supply "pick") or tops the queue up from the list (supply "auto"). */
export function refillQueue(
  document: WorkspaceDocument,
  pass: Pass,
  oldQueue: readonly string[],
  advanced: boolean,
): void {
  const policy = policyFor(pass.policy, false);
  const queue = pass.queue ?? [];
  if (policy.supply === 'pick') {
    let countdown: number | null;
    if (pass.refillIn === undefined) {
      countdown = queueShrankToRefill(oldQueue, queue) ? queue.length : null;
    } else {
      countdown = Math.max(0, Math.min(queue.length, pass.refillIn - (advanced ? 1 : 0)));
    }
    delete pass.refillIn;
    if (countdown === 0) startRescan(document, pass);
    else if (countdown !== null) pass.refillIn = countdown;
    return;
  }
  if (!queueShrankToRefill(oldQueue, queue)) return;
  const room = policy.limit === null ? 0 : Math.max(0, policy.limit - queue.length);
  const taken = candidateList(document, queue, pass)
    .ids.filter((id) => !queue.includes(id))
    .slice(0, room);
  const next = tasksBehind(queue, taken, policy.workFrom, policy.limit);
  setUntouched(pass, untouchedAfterChange(pass.untouched ?? [], queue, next));
  pass.queue = next;
}

/** The advance step of a queue pass, given the queue it leaves behind. */
export function advanceQueue(document: WorkspaceDocument, pass: Pass, newQueue: string[]): void {
  const oldQueue = pass.queue ?? [];
  const crossed = pass.crossedTaskId;
  pass.queue = newQueue;
  setUntouched(
    pass,
    (pass.untouched ?? []).filter((id) => newQueue.includes(id) && id !== crossed),
  );
  pass.phase = 'focus';
  pass.crossedTaskId = null;
  resetTimer(pass);
  refillQueue(document, pass, oldQueue, true);
}

/** The queue after the crossed task is finished: More to do sends it to the end, Done drops it. */
export function queueAfterAdvance(queue: readonly string[], taskId: string, continued: boolean): string[] {
  if (!continued) return queue.filter((id) => id !== taskId);
  if (!queue.includes(taskId)) return [...queue];
  return [...queue.filter((id) => id !== taskId), taskId];
}

/** Keeps a queue pass consistent with the list; the caller has already frozen the candidates' batches. */
export function normaliseQueuePass(document: WorkspaceDocument, pass: Pass, _ctx?: StepContext): void {
  // A crossed task that has gone (removed here or on another device) would leave the pass stuck
  // in phase crossed, refusing advance, cancel and start alike; move on as advance would.
  if (pass.phase === 'crossed' && pass.crossedTaskId !== null && !taskExists(document, pass.crossedTaskId)) {
    advanceQueue(document, pass, queueAfterAdvance(pass.queue ?? [], pass.crossedTaskId, false));
  }
  if (pass.phase === 'crossed' || pass.phase === 'done') return;

  const oldQueue = pass.queue ?? [];
  const oldHead = oldQueue[0];
  const policy = policyFor(pass.policy, false);
  const open = isOpenTask(document);

  // A task crossed off and reopened by More to do is open again and keeps its place.
  const queue = oldQueue.filter(open);
  pass.queue = queue;
  setUntouched(
    pass,
    (pass.untouched ?? []).filter((id) => queue.includes(id)),
  );

  if (pass.phase === 'focus') refillQueue(document, pass, oldQueue, false);

  if (pass.phase === 'choosing') scanStep(document, pass, policy.limit, policy.workFrom);

  const finalQueue = pass.queue ?? [];
  if (pass.phase === 'focus') {
    if (finalQueue.length === 0) pass.phase = 'done';
    pass.dots = [...finalQueue].reverse();
    pass.activeIndex = pass.dots.length - 1;
  }
  if (finalQueue.length === 0 || finalQueue[0] !== oldHead) resetTimer(pass);
}

/** One normalisation of a queue pass's scan: drop stale picks, skip stale candidates, end when full or read. */
function scanStep(document: WorkspaceDocument, pass: Pass, limit: number | null, workFrom: 'end' | 'beginning'): void {
  const p = openNotAttempted(document, pass);
  const queue = pass.queue ?? [];
  pass.dots = pass.dots.filter(p);
  skipStale(pass, p);
  if (pass.autoSelectFirstTask === true && pass.dots.length === 0 && pass.cursor < pass.candidates.length) {
    pass.dots.push(pass.candidates[pass.cursor]!);
    // The automatic pick is read: offering it again would let it be picked twice.
    pass.cursor += 1;
    skipStale(pass, p);
  }
  const room = queueRoom(queue, limit);
  if (pass.cursor < pass.candidates.length && pass.dots.length < room) return;
  // Never take more picks than there is room for, so ending a scan cannot overfill the queue.
  const picks = Number.isFinite(room) ? pass.dots.slice(0, room) : pass.dots;
  const next = picksInFront(queue, picks, workFrom, limit);
  setUntouched(pass, untouchedAfterChange(pass.untouched ?? [], queue, next));
  pass.queue = next;
  pass.scan = null;
  pass.phase = 'focus';
}

function skipStale(pass: Pass, p: (id: string) => boolean): void {
  while (pass.cursor < pass.candidates.length && !p(pass.candidates[pass.cursor]!)) pass.cursor += 1;
}
