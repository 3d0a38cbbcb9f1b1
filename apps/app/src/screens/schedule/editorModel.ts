// What the schedule editor starts from, what it derives while the user edits,
// and the actions it sends. Pure: today and ids come in as arguments.
import {
  addDays,
  isOpenTask,
  isValidDate,
  nextArrival,
  nextFourArrivals,
  type ArrivalPosition,
  type ActionOf,
  type LocalDate,
  type RepeatFrequency,
  type RepeatRule,
  type Schedule,
  type Task,
  type WorkspaceDocument,
} from '@/domain';

export const SAVE_FAILED_TEXT = 'Could not save. Your draft is still here. Check the message above and try again.';
export const UPDATE_FAILED_TEXT = 'Could not update this schedule. Reopen it if it changed on another device.';

export interface EditorSubject {
  schedule?: Schedule;
  task?: Task;
  blocked?: boolean;
}

export type EditorTitle = 'Can’t do it until…' | 'Not now' | 'Change schedule' | 'Add later';

export function editorTitle({ schedule, task, blocked }: EditorSubject): EditorTitle {
  if (blocked) return 'Can’t do it until…';
  if (task) return 'Not now';
  if (schedule) return 'Change schedule';
  return 'Add later';
}

export interface EditorState {
  title: string;
  arrivalPosition: ArrivalPosition;
  frequency: RepeatFrequency;
  /** The interval field as typed; an empty field counts as 0. */
  intervalText: string;
  date: string;
}

export interface EditorOpening extends EditorSubject {
  initialTitle?: string;
  workspace: WorkspaceDocument;
  today: LocalDate;
}

/** The editor's fields when it opens. */
export function initialEditorState({
  schedule,
  task,
  blocked,
  initialTitle,
  workspace,
  today,
}: EditorOpening): EditorState {
  const rule: RepeatRule = schedule?.rule ?? { firstDate: addDays(today, 1), frequency: 'once', interval: 1 };
  return {
    title: schedule?.title ?? task?.title ?? initialTitle ?? '',
    arrivalPosition: schedule?.arrivalPosition ?? (blocked ? 'beginning' : 'end'),
    frequency: rule.frequency,
    intervalText: String(rule.interval),
    date: schedule ? nextArrival(schedule, workspace, today) : rule.firstDate,
  };
}

export function intervalOf(state: Pick<EditorState, 'intervalText'>): number {
  return Number(state.intervalText);
}

export function validInterval(state: Pick<EditorState, 'intervalText'>): boolean {
  const interval = intervalOf(state);
  return Number.isInteger(interval) && interval >= 1 && interval <= 99;
}

export function repeats(state: Pick<EditorState, 'frequency'>): boolean {
  return state.frequency !== 'once';
}

/**
 * The rule a save sends. An untouched repeating schedule keeps its stored first
 * date, so editing only its title does not move the rule's anchor.
 */
export function ruleToSave(
  state: EditorState,
  schedule: Schedule | undefined,
  scheduleArrival: LocalDate | undefined,
): RepeatRule {
  const interval = intervalOf(state);
  if (
    schedule &&
    state.date === scheduleArrival &&
    state.frequency === schedule.rule.frequency &&
    interval === schedule.rule.interval
  ) {
    return { ...schedule.rule };
  }
  return { firstDate: state.date, frequency: state.frequency, interval };
}

/** The coming arrivals from the chosen date; empty while the date or interval cannot make a rule. */
export function previewDates(rule: RepeatRule, date: string): LocalDate[] {
  if (!isValidDate(date) || !Number.isInteger(rule.interval) || rule.interval < 1 || rule.interval > 99) return [];
  try {
    return nextFourArrivals(rule, date);
  } catch {
    // A stored rule from elsewhere may not validate; there is nothing to preview then.
    return [];
  }
}

/** The schedule's last landed task is still open on the list. */
export function alreadyOnList(schedule: Schedule, workspace: WorkspaceDocument): boolean {
  return schedule.currentTaskId != null && isOpenTask(workspace)(schedule.currentTaskId);
}

/** The task the editor speaks of as leaving the list: the given one, else the one the schedule holds. */
export function movingTask(task: Task | undefined, schedule: Schedule | undefined): Task | undefined {
  return task ?? schedule?.heldTask ?? undefined;
}

export function canSave(state: EditorState): boolean {
  return state.title.trim() !== '' && isValidDate(state.date);
}

export interface SaveRequest {
  state: EditorState;
  schedule?: Schedule;
  task?: Task;
  /** The id a new schedule gets. */
  newId: string;
  rule: RepeatRule;
  date: LocalDate;
}

export function saveAction({ state, schedule, task, newId, rule, date }: SaveRequest): ActionOf<'schedule-save'> {
  const action: ActionOf<'schedule-save'> = {
    kind: 'schedule-save',
    schedule: {
      id: schedule?.id ?? newId,
      arrivalPosition: state.arrivalPosition,
      title: state.title,
      rule,
      nextDate: date,
    },
  };
  if (schedule) action.scheduleVersion = schedule.version;
  if (task) action.taskId = task.id;
  return action;
}

export function addNowAction(schedule: Schedule): ActionOf<'schedule-now'> {
  return {
    kind: 'schedule-now',
    scheduleId: schedule.id,
    scheduleVersion: schedule.version,
    occurrence: schedule.occurrence,
  };
}

export function deleteAction(schedule: Schedule): ActionOf<'schedule-delete'> {
  // Names the occurrence the user saw, as add-now does; the delete step itself reads only id and version.
  const action = {
    kind: 'schedule-delete' as const,
    scheduleId: schedule.id,
    scheduleVersion: schedule.version,
    occurrence: schedule.occurrence,
  };
  return action;
}

export function helpLine(state: EditorState, leavingTask: Task | undefined): string {
  if (repeats(state)) return 'If the last one is still open, it stays where it is — you won’t get a second copy.';
  if (leavingTask) return 'It leaves the list now and lands back at the end that morning, keeping its original age.';
  return 'It waits in Scheduled until that morning, then lands at the selected position in your list.';
}

export function submitLabel(state: EditorState, schedule: Schedule | undefined): string {
  if (schedule) return 'Save changes';
  return repeats(state) ? 'Schedule repeat' : 'Schedule task';
}
