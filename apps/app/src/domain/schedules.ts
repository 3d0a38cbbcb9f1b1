// Schedules: tasks moved to Later or repeating, landing on the list on their
// local date in the workspace's zone. A landed occurrence has a deterministic id,
// so two devices or a replay land the same task only once.
import type { MutationOf, ScheduleDraft } from './actions';
import { freezeBatchesOf } from './attempts';
import { isValidDate, localDate } from './dates';
import {
  DomainError,
  isOpenTask,
  lastAttempt,
  normaliseTitle,
  positionBounds,
  type ArrivalPosition,
  type LocalDate,
  type RepeatRule,
  type Schedule,
  type Task,
  type WorkspaceDocument,
} from './records';
import { occurrenceTaskId, ruleWindow, validateRepeatRule } from './rules';
import type { StepContext } from './step';

export type ScheduleMutation = MutationOf<'schedule-save' | 'schedule-delete' | 'schedule-release' | 'schedule-now'>;

export const scheduleRequiredMessage = 'Schedule required';
export const invalidArrivalPositionMessage = 'Choose a valid arrival position';
export const dateOffRuleMessage = 'Choose a date matching the repeat rule';
export const pastDateMessage = 'Choose today or a future date';
export const scheduleChangedMessage = 'This schedule changed. Reopen it and try again.';
export const notScheduleTaskMessage = 'Choose this schedule\u2019s open task';
export const scheduleGoneMessage = 'This schedule no longer exists';
export const chooseOpenTaskMessage = 'Choose an open task to move to Later';
export const existingScheduleMessage = 'Change this task\u2019s existing schedule in Coming up';

/** What a schedule-save carries; capture-mixed's ruled entries come through here too. */
export interface ScheduleSaveInput {
  schedule: ScheduleDraft | null | undefined;
  scheduleVersion?: number | null;
  taskId?: string | null;
}

function schedulesIn(doc: WorkspaceDocument): Schedule[] {
  return doc.schedules ?? (doc.schedules = []);
}

function isPresent<T>(value: T | null | undefined): value is T {
  return value !== undefined && value !== null;
}

function compareText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

function copyRule(rule: RepeatRule): RepeatRule {
  return { frequency: rule.frequency, interval: rule.interval, firstDate: rule.firstDate };
}

function copyTask(task: Task): Task {
  return JSON.parse(JSON.stringify(task)) as Task;
}

/** Today in the document's zone, as every schedule step reads it: the date of the mutation's time. */
function todayOf(doc: WorkspaceDocument, ctx: StepContext): LocalDate {
  return localDate(ctx.now, doc.timezone);
}

/** Takes the task out of the list for Later; its batches can no longer be undone. */
function holdTask(doc: WorkspaceDocument, task: Task, title: string): Task {
  const held = copyTask(task);
  held.title = title;
  doc.tasks.splice(doc.tasks.indexOf(task), 1);
  freezeBatchesOf(doc, task.id);
  return held;
}

/** Creates or changes a schedule, optionally moving an open task to Later. Changes `doc` in place. */
export function saveSchedule(doc: WorkspaceDocument, input: ScheduleSaveInput, ctx: StepContext): void {
  const draft = input.schedule;
  // Without an identity there is nothing to save or to land later.
  if (!draft || typeof draft !== 'object' || typeof draft.id !== 'string' || draft.id === '') {
    throw new DomainError(scheduleRequiredMessage);
  }
  if (isPresent(draft.arrivalPosition) && draft.arrivalPosition !== 'beginning' && draft.arrivalPosition !== 'end') {
    throw new DomainError(invalidArrivalPositionMessage);
  }
  const rule = validateRepeatRule(draft.rule);
  const date = isPresent(draft.nextDate) ? draft.nextDate : rule.firstDate;
  if (!isValidDate(date) || date < rule.firstDate || ruleWindow(rule, date).latest !== date) {
    throw new DomainError(dateOffRuleMessage);
  }
  if (date < todayOf(doc, ctx)) throw new DomainError(pastDateMessage);

  const schedules = schedulesIn(doc);
  const existing = schedules.find((s) => s.id === draft.id);
  const taskId = input.taskId;
  if (existing) {
    if (existing.version !== input.scheduleVersion || existing.state !== 'active') {
      throw new DomainError(scheduleChangedMessage);
    }
    let task: Task | undefined;
    if (isPresent(taskId)) {
      task = doc.tasks.find((t) => t.id === taskId && !t.completed);
      if (!task || task.id !== existing.currentTaskId) throw new DomainError(notScheduleTaskMessage);
    }
    const title = normaliseTitle(draft.title);
    if (task) existing.heldTask = holdTask(doc, task, title);
    if (isPresent(draft.arrivalPosition)) existing.arrivalPosition = draft.arrivalPosition;
    existing.title = title;
    existing.rule = copyRule(rule);
    existing.nextDate = date;
    existing.version += 1;
    if (existing.heldTask) existing.heldTask.title = title;
    return;
  }

  if (isPresent(input.scheduleVersion) && input.scheduleVersion !== 0) throw new DomainError(scheduleGoneMessage);
  let heldTask: Task | null = null;
  if (isPresent(taskId)) {
    const task = doc.tasks.find((t) => t.id === taskId && !t.completed);
    if (!task) throw new DomainError(chooseOpenTaskMessage);
    if (isPresent(task.scheduleId) && schedules.some((s) => s.id === task.scheduleId && s.state === 'active')) {
      throw new DomainError(existingScheduleMessage);
    }
    heldTask = holdTask(doc, task, normaliseTitle(draft.title));
  }
  const arrivalPosition: ArrivalPosition = isPresent(draft.arrivalPosition) ? draft.arrivalPosition : 'end';
  schedules.push({
    id: draft.id,
    arrivalPosition,
    title: normaliseTitle(draft.title),
    rule: copyRule(rule),
    nextDate: date,
    version: 1,
    occurrence: 0,
    state: 'active',
    heldTask,
    currentTaskId: null,
  });
}

/**
 * Whether the continuity loop can release the schedule at all. One with a
 * broken rule or next date (only data from elsewhere has one) is left alone,
 * so it cannot hold up the schedules due after it.
 */
export function isReleasable(schedule: Schedule): boolean {
  if (!isValidDate(schedule.nextDate)) return false;
  try {
    validateRepeatRule(schedule.rule);
    return true;
  } catch {
    return false;
  }
}

/** The day the task was last crossed off is the landing day or later. */
function recentlyDone(doc: WorkspaceDocument, schedule: Schedule, landing: LocalDate): boolean {
  const current = schedule.currentTaskId === null ? undefined : doc.tasks.find((t) => t.id === schedule.currentTaskId);
  if (!current || !current.completed) return false;
  const last = lastAttempt(current);
  return last !== undefined && localDate(last.at, doc.timezone) >= landing;
}

/** Puts the occurrence on the list: the held task coming back, or a new task with the occurrence's id. */
function landOccurrence(doc: WorkspaceDocument, schedule: Schedule, landing: LocalDate, ctx: StepContext): void {
  const held = schedule.heldTask;
  const id = held ? held.id : occurrenceTaskId(schedule.id, schedule.occurrence + 1);
  if (!doc.tasks.some((t) => t.id === id)) {
    let task: Task;
    if (held) {
      task = copyTask(held);
      delete task.putFirstAt;
      delete task.putFirstFrom;
    } else {
      task = {
        id,
        title: schedule.title,
        completed: false,
        createdAt: ctx.now,
        firstWritten: ctx.now,
        continuationOf: null,
        followUpOf: null,
        position: 0,
        attempts: [],
      };
    }
    const bounds = positionBounds(doc.tasks);
    task.title = schedule.title;
    task.arrivedAt = ctx.now;
    task.scheduleId = schedule.id;
    task.scheduledFor = landing;
    task.arrivalKind = held ? 'back' : schedule.rule.frequency === 'once' ? 'once' : 'repeat';
    if (schedule.arrivalPosition === 'beginning') {
      task.position = bounds.low - 1;
      doc.tasks.unshift(task);
    } else {
      task.position = bounds.high + 1;
      doc.tasks.push(task);
    }
  }
  schedule.currentTaskId = id;
  schedule.heldTask = null;
  schedule.occurrence += 1;
}

function releaseOrDelete(
  doc: WorkspaceDocument,
  m: MutationOf<'schedule-delete' | 'schedule-release' | 'schedule-now'>,
  ctx: StepContext,
): void {
  const schedule = (doc.schedules ?? []).find((s) => s.id === m.scheduleId);
  if (!schedule || schedule.state !== 'active') return;
  if (schedule.version !== m.scheduleVersion) {
    // The loop and replays send releases freely: a stale one is not an error.
    if (m.kind === 'schedule-release') return;
    throw new DomainError(scheduleChangedMessage);
  }
  if (m.kind === 'schedule-delete') {
    schedule.state = 'deleted';
    schedule.heldTask = null;
    schedule.version += 1;
    return;
  }
  if (m.occurrence !== schedule.occurrence) return;
  if (!isReleasable(schedule)) {
    if (m.kind === 'schedule-release') return;
    // "Add now" on a broken schedule: the editor's refusal tells the user what to fix.
    validateRepeatRule(schedule.rule);
  }
  const today = todayOf(doc, ctx);
  if (m.kind === 'schedule-release' && schedule.nextDate > today) return;
  const landing =
    m.kind === 'schedule-now' && schedule.nextDate > today
      ? schedule.nextDate
      : ruleWindow(schedule.rule, today).latest;
  if (schedule.currentTaskId !== null && isOpenTask(doc)(schedule.currentTaskId)) return;
  if (m.kind === 'schedule-now' || !recentlyDone(doc, schedule, landing)) landOccurrence(doc, schedule, landing, ctx);
  if (schedule.rule.frequency === 'once') schedule.state = 'done';
  else schedule.nextDate = ruleWindow(schedule.rule, landing).next;
}

/** Reducer step of schedule-save, schedule-delete, schedule-release and schedule-now. Changes `doc` in place. */
export function applyScheduleAction(doc: WorkspaceDocument, mutation: ScheduleMutation, ctx: StepContext): void {
  switch (mutation.kind) {
    case 'schedule-save':
      return saveSchedule(doc, mutation, ctx);
    case 'schedule-delete':
    case 'schedule-release':
    case 'schedule-now':
      return releaseOrDelete(doc, mutation, ctx);
    default: {
      const unknown: never = mutation;
      throw new DomainError(`The ${(unknown as { kind: string }).kind} action is not a schedule action`);
    }
  }
}

// ---------------------------------------------------------------------------
// Read functions

/**
 * The schedules the continuity loop releases at `now` (an ISO time): active,
 * next date today or earlier in the document's zone, current task not open;
 * ordered by next date, then id.
 */
export function dueSchedules(document: WorkspaceDocument, now: string): Schedule[] {
  const today = localDate(now, document.timezone);
  const open = isOpenTask(document);
  return (document.schedules ?? [])
    .filter(
      (s) =>
        s.state === 'active' &&
        isReleasable(s) &&
        s.nextDate <= today &&
        !(s.currentTaskId != null && open(s.currentTaskId)),
    )
    .sort((a, b) => compareText(a.nextDate, b.nextDate) || compareText(a.id, b.id));
}

/**
 * The date the coming-up screen shows: for a repeating schedule that is due
 * while its last occurrence is still open, the occurrence after today;
 * otherwise its next date.
 */
export function nextArrival(schedule: Schedule, document: WorkspaceDocument, today: LocalDate): LocalDate {
  if (
    schedule.rule?.frequency !== 'once' &&
    isReleasable(schedule) &&
    schedule.nextDate <= today &&
    schedule.currentTaskId != null &&
    isOpenTask(document)(schedule.currentTaskId)
  ) {
    return ruleWindow(schedule.rule, today).next;
  }
  return schedule.nextDate;
}
