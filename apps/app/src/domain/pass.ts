// The pass engine: the ten pass kinds of the reducer, the normalisation that keeps a pass in step
// with the list after every mutation, the focus timer, and the read functions the screens use.
import type { MutationOf } from './actions';
import { addNewTasks, continueInList, crossOffByAction, freezeBatchesOf } from './attempts';
import { policyFor, validateFocusSettings } from './policies';
import {
  candidateList,
  firstCandidateRuleOn,
  freezeCandidates,
  isSharedPass,
  isTaskOpen,
  openNotAttempted,
  taskExists,
  timeValue,
} from './passTerms';
import { advanceQueue, normaliseQueuePass, queueAfterAdvance } from './queue';
import { DomainError, findTask, isOpenTask, type Pass, type PassHistoryEntry, type WorkspaceDocument } from './records';
import type { StepContext } from './step';

/** The most one running interval counts: 720 minutes. */
export const MAX_RUNNING_SECONDS = 43_200;

export const RESUME_CURRENT_PASS = 'Resume the current pass first';
export const ADD_TASK_TO_START = 'Add a task to start a pass';
export const FOCUS_PASS_CHANGED = 'The focus pass changed';
export const NEXT_TASK_CHANGED = 'The next task changed';
export const FOCUSED_TASK_CHANGED = 'The focused task changed';
export const CROSSED_TASK_CHANGED = 'The crossed task changed';
export const CROSS_OFF_EVERY_TASK = 'Cross off every task in the session before ending it';
export const SHARED_FOCUS_CHANGED = 'Focus changed on another device. Review the shared session before continuing.';

export const passKinds = [
  'start',
  'dot',
  'skip',
  'previous',
  'resume',
  'pause',
  'cross',
  'advance',
  'cancel',
  'record-pass',
] as const;
export type PassKind = (typeof passKinds)[number];
export type PassMutation = MutationOf<PassKind>;

export function isPassKind(kind: string): kind is PassKind {
  return (passKinds as readonly string[]).includes(kind);
}

function historyEntry(document: WorkspaceDocument, passId: string): PassHistoryEntry | undefined {
  return document.passHistory.find((entry) => entry.id === passId);
}

// ---------------------------------------------------------------------------------------------
// Read functions

/** The focused task: the pick at activeIndex in phase focus, else none. */
export function focusedTaskId(pass: Pass | null | undefined): string | null {
  if (!pass || pass.phase !== 'focus') return null;
  return pass.dots[pass.activeIndex] ?? null;
}

/** The task the pass is about: the crossed task in phase crossed, the focused one in phase focus. */
export function activeTaskId(pass: Pass | null | undefined): string | null {
  if (!pass) return null;
  if (pass.phase === 'crossed') return pass.crossedTaskId;
  return focusedTaskId(pass);
}

/** The pick worked after the focused one, or null. */
export function nextTaskId(document: WorkspaceDocument): string | null {
  const pass = document.pass;
  if (!pass || pass.phase !== 'focus' || pass.activeIndex <= 0) return null;
  return pass.dots[pass.activeIndex - 1] ?? null;
}

/** The order in which the picks will be worked. */
export function stackOrder(pass: Pass): string[] {
  if (pass.kind === 'queue') {
    const queue = pass.queue ?? [];
    const pending = pass.dots.filter((id) => !queue.includes(id));
    if (policyFor(pass.policy, false).workFrom === 'end') pending.reverse();
    return [...pending, ...queue];
  }
  return [...pass.dots].reverse();
}

/** Picks not yet worked on; cancel is refused while there are any. */
export function remainingPicks(pass: Pass): string[] {
  if (pass.kind === 'queue') return [...(pass.untouched ?? [])];
  if (pass.phase === 'focus') return pass.dots.slice(0, pass.activeIndex + 1);
  return [];
}

/** Whole seconds of the running interval, capped; 0 while paused. Takes a pass or a focus snapshot. */
export function runningSeconds(pass: Pick<Pass, 'focusStartedAt'>, now: string): number {
  if (!pass.focusStartedAt) return 0;
  const ms = timeValue(now) - timeValue(pass.focusStartedAt);
  if (Number.isNaN(ms)) return 0;
  return Math.min(MAX_RUNNING_SECONDS, Math.max(0, Math.floor(ms / 1000)));
}

export function passElapsedSeconds(
  pass: Pick<Pass, 'elapsedSeconds' | 'focusStartedAt'> | null | undefined,
  now: string,
): number {
  return pass ? pass.elapsedSeconds + runningSeconds(pass, now) : 0;
}

export function currentInterval(
  pass: Pick<Pass, 'focusStartedAt'>,
  now: string,
): { startedAt: string; endedAt: string } | null {
  const seconds = runningSeconds(pass, now);
  if (seconds === 0 || !pass.focusStartedAt) return null;
  return {
    startedAt: pass.focusStartedAt,
    endedAt: new Date(timeValue(pass.focusStartedAt) + seconds * 1000).toISOString(),
  };
}

/** The next step that brings the task into the picks, or null when none can. */
export function nextPickStep(
  document: WorkspaceDocument,
  taskId: string,
): { kind: 'start' } | { kind: 'dot' | 'skip'; taskId: string } | null {
  const pass = document.pass;
  if (!pass || pass.phase === 'done') return isTaskOpen(document, taskId) ? { kind: 'start' } : null;
  if (pass.phase !== 'choosing' || pass.dots.includes(taskId)) return null;
  if (!pass.candidates.slice(pass.cursor).includes(taskId)) return null;
  const atCursor = pass.candidates[pass.cursor]!;
  return { kind: atCursor === taskId ? 'dot' : 'skip', taskId: atCursor };
}

/** Where previous would step back to, or -1; never to or before the automatic first pick. */
export function previousCandidateIndex(document: WorkspaceDocument): number {
  const pass = document.pass;
  if (!pass || pass.phase !== 'choosing') return -1;
  const isOpen = isOpenTask(document);
  const open = (id: string | undefined) => id !== undefined && isOpen(id);
  let anchor = -1;
  if (pass.autoSelectFirstTask !== false) {
    const firstOpenPick = pass.dots.find((id) => open(id));
    if (firstOpenPick === undefined) return -1;
    anchor = pass.candidates.indexOf(firstOpenPick);
  }
  for (let k = Math.min(pass.cursor, pass.candidates.length) - 1; k > anchor; k -= 1) {
    if (open(pass.candidates[k])) return k;
  }
  return -1;
}

/** The automatic first pick while it is still the only pick and the cursor stands right after it. */
export function startingPointTaskId(document: WorkspaceDocument): string | null {
  const pass = document.pass;
  if (!pass || pass.phase !== 'choosing' || !firstCandidateRuleOn(pass) || pass.dots.length !== 1) return null;
  const pick = pass.dots[0]!;
  if (pass.candidates.indexOf(pick) + 1 !== pass.cursor || !isTaskOpen(document, pick)) return null;
  return pick;
}

/** The part of a workspace row the starting-point mark lives on. */
export interface StartingPointRow {
  local: WorkspaceDocument;
  startingPointPassId?: string;
}

export function hasStartingPoint(row: StartingPointRow): boolean {
  const pass = row.local.pass;
  return !!pass && row.startingPointPassId === pass.id && startingPointTaskId(row.local) !== null;
}

/** The row with the new local copy and its mark kept, set for a new scan, or dropped. */
export function trackStartingPoint<R extends StartingPointRow>(row: R, local: WorkspaceDocument): R {
  const oldPass = row.local.pass;
  const newPass = local.pass;
  const next: R = { ...row, local };
  if (
    newPass &&
    newPass.phase === 'choosing' &&
    (!oldPass || oldPass.id !== newPass.id || oldPass.phase !== 'choosing')
  ) {
    next.startingPointPassId = newPass.id;
  } else if (!hasStartingPoint(next)) {
    delete next.startingPointPassId;
  }
  return next;
}

// ---------------------------------------------------------------------------------------------
// Timer

/** Stops the running interval; a shared pass also credits the focused task with it. */
export function stopTimer(document: WorkspaceDocument, pass: Pass, at: string): void {
  const seconds = runningSeconds(pass, at);
  const interval = currentInterval(pass, at);
  pass.elapsedSeconds += seconds;
  const focused = focusedTaskId(pass);
  const task = focused === null ? undefined : findTask(document, focused);
  if (isSharedPass(pass) && task && interval) {
    task.focusSeconds = (task.focusSeconds ?? 0) + seconds;
    (task.focusIntervals ??= []).push(interval);
  }
  pass.focusStartedAt = null;
}

function clearTimer(pass: Pass): void {
  pass.elapsedSeconds = 0;
  pass.focusStartedAt = null;
}

// ---------------------------------------------------------------------------------------------
// Reducer steps

/** Applies one of the ten pass kinds to the working copy. */
export function applyPassKind(document: WorkspaceDocument, mutation: PassMutation, ctx: StepContext): void {
  switch (mutation.kind) {
    case 'start':
      return start(document, mutation, ctx);
    case 'dot':
    case 'skip':
      return dotOrSkip(document, mutation);
    case 'previous':
      return previous(document, mutation);
    case 'resume':
    case 'pause':
      return pauseOrResume(document, mutation, ctx);
    case 'cross':
      return cross(document, mutation, ctx);
    case 'advance':
      return advance(document, mutation, ctx);
    case 'cancel':
      return cancel(document, ctx);
    case 'record-pass':
      return recordPass(document, mutation);
    default: {
      const never: never = mutation;
      throw new Error(`Unknown pass kind ${(never as { kind: string }).kind}`);
    }
  }
}

function start(document: WorkspaceDocument, mutation: MutationOf<'start'>, ctx: StepContext): void {
  if (document.pass && document.pass.phase !== 'done') throw new DomainError(RESUME_CURRENT_PASS);
  const policy = validateFocusSettings(policyFor(mutation.focusSettings, mutation.autoSelectFirstTask !== false));
  const list = candidateList(document);
  const shared = mutation.sharedPass === true;
  const candidates = shared ? [...(mutation.candidateIds ?? [])] : list.ids;
  if (shared && candidates.some((id) => !isTaskOpen(document, id))) throw new DomainError(SHARED_FOCUS_CHANGED);
  if (candidates.length === 0) throw new DomainError(ADD_TASK_TO_START);
  const requireFirst = policy.requireFirst;
  const pass: Pass = {
    id: mutation.passId,
    ...(shared ? { version: 1 } : {}),
    phase: 'choosing',
    kind: policy.loop ? 'queue' : 'pass',
    candidates,
    cursor: requireFirst ? 1 : 0,
    dots: requireFirst ? [candidates[0]!] : [],
    activeIndex: requireFirst ? 0 : -1,
    autoSelectFirstTask: requireFirst,
    startedAt: ctx.now,
    elapsedSeconds: 0,
    focusStartedAt: null,
    crossedTaskId: null,
    startKind: list.startKind,
    policy,
    ...(policy.loop ? { queue: [], scan: { startKind: list.startKind } } : {}),
  };
  document.pass = pass;
  document.passHistory.push({ id: pass.id, startedAt: ctx.now, finishedAt: null, candidateIds: [...candidates] });
  for (const id of candidates) freezeBatchesOf(document, id);
}

function choosingPass(document: WorkspaceDocument): Pass {
  const pass = document.pass;
  if (!pass || pass.phase !== 'choosing') throw new DomainError(FOCUS_PASS_CHANGED);
  return pass;
}

function dotOrSkip(document: WorkspaceDocument, mutation: MutationOf<'dot' | 'skip'>): void {
  const pass = choosingPass(document);
  if (pass.candidates[pass.cursor] !== mutation.taskId) throw new DomainError(NEXT_TASK_CHANGED);
  if (mutation.kind === 'dot') pass.dots.push(mutation.taskId);
  pass.cursor += 1;
}

function previous(document: WorkspaceDocument, mutation: MutationOf<'previous'>): void {
  const pass = choosingPass(document);
  const k = previousCandidateIndex(document);
  if (k === -1 || pass.candidates[pass.cursor] !== mutation.taskId) throw new DomainError(SHARED_FOCUS_CHANGED);
  const back = pass.candidates[k];
  pass.cursor = k;
  pass.dots = pass.dots.filter((id) => id !== back);
}

function pauseOrResume(document: WorkspaceDocument, mutation: MutationOf<'pause' | 'resume'>, ctx: StepContext): void {
  const pass = document.pass;
  const named = mutation.passId !== undefined && mutation.passId !== null;
  const matches = !!pass && focusedTaskId(pass) === mutation.taskId && (!named || mutation.passId === pass.id);
  if (!pass || !matches) {
    // Stamped steps of a shared pass may replay over a newer copy: they then do nothing.
    if (named) return;
    throw new DomainError(FOCUSED_TASK_CHANGED);
  }
  if (mutation.kind === 'resume') pass.focusStartedAt ??= ctx.now;
  else stopTimer(document, pass, ctx.now);
}

function cross(document: WorkspaceDocument, mutation: MutationOf<'cross'>, ctx: StepContext): void {
  const pass = document.pass;
  if (!pass || pass.phase !== 'focus') throw new DomainError(FOCUS_PASS_CHANGED);
  if (focusedTaskId(pass) !== mutation.taskId) throw new DomainError(FOCUSED_TASK_CHANGED);
  crossOffByAction(document, mutation, ctx);
  // Credit while the phase is still focus, so a shared pass books the time to this task.
  stopTimer(document, pass, ctx.now);
  pass.phase = 'crossed';
  pass.crossedTaskId = mutation.taskId;
}

function advance(document: WorkspaceDocument, mutation: MutationOf<'advance'>, ctx: StepContext): void {
  const pass = document.pass;
  if (!pass || pass.phase !== 'crossed') throw new DomainError(FOCUS_PASS_CHANGED);
  if (pass.crossedTaskId !== mutation.taskId) throw new DomainError(CROSSED_TASK_CHANGED);
  const task = findTask(document, mutation.taskId);
  const continued = task !== undefined && mutation.continueTitle !== undefined && mutation.continueTitle !== null;
  if (task && continued) continueInList(document, task, mutation.continueTitle!, ctx);
  addNewTasks(document, mutation.tasks ?? [], ctx);
  if (pass.kind === 'queue') {
    advanceQueue(document, pass, queueAfterAdvance(pass.queue ?? [], mutation.taskId, continued));
    return;
  }
  moveToNextPick(pass);
}

/** Leaves phase crossed for the pick after the crossed one. */
function moveToNextPick(pass: Pass): void {
  pass.activeIndex -= 1;
  pass.phase = 'focus';
  pass.crossedTaskId = null;
  clearTimer(pass);
}

function cancel(document: WorkspaceDocument, ctx: StepContext): void {
  const pass = document.pass;
  if (!pass || (pass.phase !== 'choosing' && pass.phase !== 'focus')) throw new DomainError(FOCUS_PASS_CHANGED);
  if (remainingPicks(pass).length > 0) throw new DomainError(CROSS_OFF_EVERY_TASK);
  stopTimer(document, pass, ctx.now);
  const entry = historyEntry(document, pass.id);
  if (entry) entry.finishedAt = ctx.now;
  document.pass = null;
}

function recordPass(document: WorkspaceDocument, mutation: MutationOf<'record-pass'>): void {
  const given = mutation.passHistory;
  const entry = historyEntry(document, given.id);
  if (entry) {
    if (entry.finishedAt === null || entry.finishedAt === undefined) entry.finishedAt = given.finishedAt ?? null;
  } else {
    document.passHistory.push({ ...given, candidateIds: [...(given.candidateIds ?? [])] });
  }
  for (const id of given.candidateIds ?? []) freezeBatchesOf(document, id);
}

// ---------------------------------------------------------------------------------------------
// Normalisation

/** Keeps the pass consistent with the list; runs after every mutation and after a rebase. */
export function normalisePass(document: WorkspaceDocument, ctx?: StepContext): void {
  const pass = document.pass;
  if (!pass) return;
  freezeCandidates(document, pass.candidates);
  if (pass.kind === 'queue') {
    normaliseQueuePass(document, pass, ctx);
    return;
  }
  // A crossed task that has gone would leave the pass stuck in phase crossed (advance, cancel
  // and start all refused), whether it was removed on another device or here.
  if (pass.phase === 'crossed' && pass.crossedTaskId !== null && !taskExists(document, pass.crossedTaskId)) {
    moveToNextPick(pass);
  }
  if (pass.phase === 'crossed' || pass.phase === 'done') return;
  const p = openNotAttempted(document, pass);

  if (pass.phase === 'choosing') {
    pass.dots = pass.dots.filter(p);
    skipStale(pass, p);
    const ruleOn = firstCandidateRuleOn(pass);
    if (ruleOn && pass.dots.length === 0 && pass.cursor < pass.candidates.length) {
      pass.dots.push(pass.candidates[pass.cursor]!);
      pass.cursor += 1;
      // The cursor never rests on a candidate that cannot be picked.
      skipStale(pass, p);
    }
    const policy = policyFor(pass.policy, ruleOn);
    const full = policy.limit !== null && pass.dots.length >= policy.limit;
    if (pass.cursor >= pass.candidates.length || full) {
      if (policy.workFrom === 'beginning') pass.dots.reverse();
      pass.phase = 'focus';
      pass.activeIndex = pass.dots.length - 1;
    }
  }

  if (pass.phase === 'focus') {
    while (pass.activeIndex >= 0 && !p(pass.dots[pass.activeIndex]!)) {
      pass.activeIndex -= 1;
      clearTimer(pass);
    }
    if (pass.activeIndex < 0) pass.phase = 'done';
  }
}

function skipStale(pass: Pass, p: (id: string) => boolean): void {
  while (pass.cursor < pass.candidates.length && !p(pass.candidates[pass.cursor]!)) pass.cursor += 1;
}
