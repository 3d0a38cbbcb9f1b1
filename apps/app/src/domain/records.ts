// The workspace document and its records: plain data that serialises to JSON
// with exactly these field names. An optional member (`?`) is a key that may be
// absent; `| null` is a value the key holds. The two are never interchangeable.

/** ISO 8601 time in UTC with milliseconds and the Z suffix (Date#toISOString). */
export type IsoTime = string;
/** Local calendar date, YYYY-MM-DD, in the workspace's time zone. */
export type LocalDate = string;

// ---------------------------------------------------------------------------
// Errors

/**
 * A refusal of the domain. Its message is the sentence the user sees; callers
 * tell it from programming faults with `instanceof DomainError`.
 */
export class DomainError extends Error {
  override readonly name = 'DomainError';
  constructor(message: string) {
    super(message);
    // Keeps instanceof working when the class is compiled down or bundled twice.
    Object.setPrototypeOf(this, new.target.prototype);
  }
}

export function isDomainError(value: unknown): value is DomainError {
  return value instanceof DomainError;
}

// ---------------------------------------------------------------------------
// Focus settings

export type WorkFrom = 'end' | 'beginning';
export type Supply = 'pick' | 'auto';
export type SelectionMode = 'pass' | 'queue';
export type GoalLedStart = 'off' | 'alternate' | 'daily';

/** The focus method. selectionMode and queueSize are the legacy form of loop and limit. */
export interface FocusSettings {
  requireFirst: boolean;
  workFrom: WorkFrom;
  /** null: a scan reads the whole list. Otherwise an integer 3..10. */
  limit: number | null;
  loop: boolean;
  supply: Supply;
  selectionMode: SelectionMode;
  /** Integer 3..10. */
  queueSize: number;
  goalLinksEnabled: boolean;
  goalLedStart: GoalLedStart;
  showScheduleCount: boolean;
  suggestCheckBack: boolean;
  requireFirstEveryScan?: boolean;
}

// ---------------------------------------------------------------------------
// Tasks

export type AttemptOutcome = 'done' | 'continued';
export type ArrivalKind = 'back' | 'once' | 'repeat';

/** One crossing-off of a task. */
export interface Attempt {
  /** The completionId of the mutation that crossed the task off. */
  id: string;
  at: IsoTime;
  /** null when crossed off from the list rather than in a pass. */
  passId: string | null;
  outcome: AttemptOutcome;
  /** The task's title at that step (for "continued": the title before the new one). */
  title: string;
  /** Continued attempts only: where the crossed-off trail row stands in the list. */
  position?: number;
  /** Continued attempts carried over from legacy data only: the old title's note. */
  note?: string;
}

/** The task (and crossing-off) that a follow-up comes from. */
export interface TaskOrigin {
  taskId: string;
  attemptId?: string;
}

export interface FocusInterval {
  startedAt: IsoTime;
  endedAt: IsoTime;
}

export interface Task {
  id: string;
  /** 1 to 500 code points, trimmed. */
  title: string;
  /** True exactly when the last attempt has outcome "done" (or a pre-attempt task was finished). */
  completed: boolean;
  /** When the task was added or last reopened by "More to do". */
  createdAt: IsoTime;
  /** When the task was first added; kept through every continuation. */
  firstWritten: IsoTime;
  /** Legacy: null on every task this system writes; only the upgrade of old documents reads it. */
  continuationOf: string | null;
  /** Legacy: null on every task this system writes; only the upgrade of old documents reads it. */
  followUpOf: string | null;
  /** List order key, ascending; may be negative. */
  position: number;
  /** One per crossing-off, oldest first. */
  attempts: Attempt[];
  origin?: TaskOrigin;
  /** Markdown note, normalised; absent when empty. */
  note?: string;
  putFirstAt?: IsoTime;
  /** Position before the task was put first; present with putFirstAt. */
  putFirstFrom?: number;
  arrivedAt?: IsoTime;
  arrivalKind?: ArrivalKind;
  scheduleId?: string;
  scheduledFor?: LocalDate;
  milestoneId?: string;
  plannedActionId?: string;
  plannedWeek?: LocalDate;
  /** Focus seconds credited by shared passes; absent counts as 0. */
  focusSeconds?: number;
  focusIntervals?: FocusInterval[];
}

/** An undo unit of added tasks. */
export interface CaptureBatch {
  /** The mutationId of the mutation that added the tasks. */
  id: string;
  /** Tasks continued by that mutation first, then the tasks it added. */
  taskIds: string[];
  /** Once false it never becomes true again. */
  undoable: boolean;
}

// ---------------------------------------------------------------------------
// Schedules

export type RepeatFrequency = 'once' | 'day' | 'week' | 'month' | 'quarter' | 'year';
export type ArrivalPosition = 'beginning' | 'end';
export type ScheduleState = 'active' | 'deleted' | 'done';

export interface RepeatRule {
  frequency: RepeatFrequency;
  /** Integer 1..99. */
  interval: number;
  /** 1900-01-01..9998-12-31. */
  firstDate: LocalDate;
}

export interface Schedule {
  id: string;
  arrivalPosition: ArrivalPosition;
  title: string;
  rule: RepeatRule;
  /** Date of the next landing. */
  nextDate: LocalDate;
  /** From 1, raised by every save and delete. */
  version: number;
  /** Occurrences landed so far. */
  occurrence: number;
  state: ScheduleState;
  /** An open task moved to Later, waiting to come back. */
  heldTask: Task | null;
  /** The task of the last landed occurrence. */
  currentTaskId: string | null;
}

// ---------------------------------------------------------------------------
// Horizons and planning

export type HorizonPeriod = 'quarter' | 'month';

/** Legacy quarter or month goal, identified by period and key together. */
export interface Horizon {
  period: HorizonPeriod;
  /** YYYY-Qn for a quarter, YYYY-MM for a month. */
  key: string;
  title: string;
  /** null or an integer 1..2147483647. */
  target: number | null;
  /** Integer 0..2147483647, not above target when target is set. */
  current: number;
}

export type PlanningKind = 'goal' | 'milestone' | 'action';
export type PlanningStatus = 'active' | 'completed' | 'archived' | 'deleted';

export interface PlanningItem {
  id: string;
  kind: PlanningKind;
  title: string;
  status: PlanningStatus;
  version: number;
  createdAt: IsoTime;
  position: number;
  current: number;
  target: number | null;
  startDate: LocalDate | null;
  targetDate: LocalDate | null;
  /** Actions only. */
  weekDate?: LocalDate;
  parentId: string | null;
  /** Actions only: the id the released task will have. */
  taskId?: string;
  releasedAt: IsoTime | null;
  releasedWeek: LocalDate | null;
}

// ---------------------------------------------------------------------------
// Passes

export type PassPhase = 'choosing' | 'focus' | 'crossed' | 'done';
export type PassKind = 'pass' | 'queue';
export type StartKind = 'list';

export interface PassScan {
  startKind: StartKind;
}

export interface Pass {
  id: string;
  /** Shared passes only: from 1, raised by each versioned step. */
  version?: number;
  phase: PassPhase;
  kind: PassKind;
  /** Task ids read in this scan, in list order. */
  candidates: string[];
  /** Index of the candidate being read. */
  cursor: number;
  /** The picks; in phase focus of a queue pass, the queue reversed. */
  dots: string[];
  /** Index in dots of the focused task; -1 before focus. */
  activeIndex: number;
  /**
   * The first candidate is picked automatically in this scan. Always written;
   * an older pass without it counts as on for kind pass and off for kind queue.
   */
  autoSelectFirstTask?: boolean;
  startedAt: IsoTime;
  /** Focus seconds of the current task in this pass, excluding the running interval. */
  elapsedSeconds: number;
  /** Start of the running interval; null while paused. */
  focusStartedAt: IsoTime | null;
  crossedTaskId: string | null;
  startKind: StartKind;
  policy: FocusSettings;
  /** Queue passes: the queue, head first. */
  queue?: string[];
  /** Queue passes: {startKind} while a scan is choosing, null afterwards. */
  scan?: PassScan | null;
  /** Queue passes: queued tasks not yet worked on in this pass; absent when empty. */
  untouched?: string[];
  /** Queue passes with supply "pick": advances left before the next scan; absent when none pending. */
  refillIn?: number;
}

export interface PassHistoryEntry {
  id: string;
  startedAt: IsoTime;
  /** null while the pass is open. */
  finishedAt: IsoTime | null;
  candidateIds: string[];
}

/** Legacy; read only by the upgrade of old documents. */
export interface CompletionEvent {
  id: string;
  taskId: string;
  completedAt: IsoTime;
  passId: string | null;
}

// ---------------------------------------------------------------------------
// The document

export interface WorkspaceDocument {
  /** The empty text for a guest document. */
  accountId: string;
  revision: number;
  configured: boolean;
  /** IANA zone in which every local date of the document is taken. */
  timezone: string;
  /** 0 = Sunday .. 6 = Saturday; absent means Monday. */
  weekStartsOn?: number;
  /** Absent or empty means `defaultChoosingQuestion`. */
  choosingQuestion?: string;
  /** One of `pickDelayChoices`; absent means 700. */
  pickDelayMs?: number;
  /** Absent means true. */
  swipeToPickEnabled?: boolean;
  /** Legacy form of requireFirst; absent means true. */
  autoSelectFirstTask?: boolean;
  /** Absent reads as `defaultFocusSettings`. */
  focusSettings?: FocusSettings;
  /** Always in ascending position order. */
  tasks: Task[];
  /** Absent counts as []. */
  schedules?: Schedule[];
  horizons: Horizon[];
  /** Absent counts as []; rebuilt by every mutation with the mirrored horizons. */
  planning?: PlanningItem[];
  pass: Pass | null;
  passHistory: PassHistoryEntry[];
  /** Legacy; always [] in a current document. */
  completionEvents: CompletionEvent[];
  captureBatches: CaptureBatch[];
  /** The batch the last mutation created; reset by every mutation. */
  captureBatchId: string | null;
  weekScore: number;
  previousWeekScore: number;
  /** Capabilities the service announces; "focus-methods": full focus settings accepted. */
  features?: string[];
  /** Present and non-zero on an account document: every new pass is shared. */
  focusSyncVersion?: number;
  // Synchronisation markers; the domain never reads or writes them.
  syncCursor?: string;
  syncToken?: string;
  incrementalSyncVersion?: number;
}

// ---------------------------------------------------------------------------
// Defaults and limits

export const defaultChoosingQuestion = 'Would you rather do this?';
export const DEFAULT_WEEK_STARTS_ON = 1;
export const DEFAULT_PICK_DELAY_MS = 700;
export const pickDelayChoices: readonly number[] = Object.freeze([0, 350, 700, 1000]);
export const MAX_TITLE_LENGTH = 500;
export const MAX_NOTE_LENGTH = 20_000;
export const MAX_CHOOSING_QUESTION_LENGTH = 300;
export const MAX_TASKS_PER_MUTATION = 200;

export const titleLengthMessage = 'Enter a title between 1 and 500 characters';
export const noteLengthMessage = 'Keep the note under 20,000 characters';

/** Week start of the document; absent means Monday. */
export function weekStartsOnOf(doc: Pick<WorkspaceDocument, 'weekStartsOn'>): number {
  return doc.weekStartsOn ?? DEFAULT_WEEK_STARTS_ON;
}

export function pickDelayOf(doc: Pick<WorkspaceDocument, 'pickDelayMs'>): number {
  return doc.pickDelayMs ?? DEFAULT_PICK_DELAY_MS;
}

export function swipeToPickOf(doc: Pick<WorkspaceDocument, 'swipeToPickEnabled'>): boolean {
  return doc.swipeToPickEnabled ?? true;
}

/** The question asked of each candidate; an empty stored question means the default. */
export function choosingQuestionOf(doc: Pick<WorkspaceDocument, 'choosingQuestion'>): string {
  return doc.choosingQuestion ? doc.choosingQuestion : defaultChoosingQuestion;
}

export function schedulesOf(doc: Pick<WorkspaceDocument, 'schedules'>): Schedule[] {
  return doc.schedules ?? [];
}

export function planningOf(doc: Pick<WorkspaceDocument, 'planning'>): PlanningItem[] {
  return doc.planning ?? [];
}

// ---------------------------------------------------------------------------
// Constructors

/** The device's IANA time-zone name. */
export function deviceTimeZone(): string {
  return new Intl.DateTimeFormat().resolvedOptions().timeZone;
}

/**
 * A document with every field at its "new document" value, without focus
 * settings. The zone defaults to the device's, read at the call.
 */
export function emptyWorkspaceDocument(timezone: string = deviceTimeZone()): WorkspaceDocument {
  return {
    accountId: '',
    revision: 0,
    configured: false,
    timezone,
    tasks: [],
    schedules: [],
    horizons: [],
    pass: null,
    passHistory: [],
    completionEvents: [],
    captureBatches: [],
    captureBatchId: null,
    weekScore: 0,
    previousWeekScore: 0,
  };
}

// ---------------------------------------------------------------------------
// Text normalisation (limits count code points, not UTF-16 units)

/** Number of code points; a character outside the basic plane counts once. */
export function codePointLength(text: string): number {
  let count = 0;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    // A high surrogate followed by a low one is a single code point.
    if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) i++;
    }
    count++;
  }
  return count;
}

/** Trims a title and checks it holds 1 to 500 code points. */
export function normaliseTitle(title: string): string {
  const trimmed = String(title ?? '').trim();
  if (trimmed.length === 0 || codePointLength(trimmed) > MAX_TITLE_LENGTH) {
    throw new DomainError(titleLengthMessage);
  }
  return trimmed;
}

/**
 * LF line ends and no trailing run of spaces, tabs and line feeds; at most
 * 20,000 code points. Leading and inner white space is part of the Markdown.
 */
export function normaliseNote(note: string): string {
  const text = String(note ?? '').replace(/\r\n/g, '\n');
  let end = text.length;
  while (end > 0) {
    const c = text.charCodeAt(end - 1);
    if (c !== 0x20 && c !== 0x09 && c !== 0x0a) break;
    end--;
  }
  const result = end === text.length ? text : text.slice(0, end);
  if (codePointLength(result) > MAX_NOTE_LENGTH) throw new DomainError(noteLengthMessage);
  return result;
}

// ---------------------------------------------------------------------------
// Attempts and lookups

/** The task's attempts, or [] when the field is absent (older records). */
export function attemptsOf(task: { attempts?: Attempt[] | null }): Attempt[] {
  return task.attempts ?? [];
}

export function lastAttempt(task: { attempts?: Attempt[] | null }): Attempt | undefined {
  const attempts = attemptsOf(task);
  return attempts[attempts.length - 1];
}

/** Number of attempts; 0 for a missing task. */
export function attemptCount(task: { attempts?: Attempt[] | null } | null | undefined): number {
  return task ? attemptsOf(task).length : 0;
}

export function markCount(tasks: readonly Task[], taskId: string): number {
  return attemptCount(tasks.find((t) => t.id === taskId));
}

export function findTask(doc: Pick<WorkspaceDocument, 'tasks'>, taskId: string): Task | undefined {
  return doc.tasks.find((t) => t.id === taskId);
}

/** The predicate "names a task present in the document and not crossed off". */
export function isOpenTask(doc: Pick<WorkspaceDocument, 'tasks'>): (taskId: string) => boolean {
  const open = new Set<string>();
  for (const task of doc.tasks) if (!task.completed) open.add(task.id);
  return (taskId: string) => open.has(taskId);
}

// ---------------------------------------------------------------------------
// Positions: tasks and continued attempts' trail rows share one scale

export interface PositionBounds {
  low: number;
  high: number;
}

/** Lowest and highest of 0, every task position and every attempt position. */
export function positionBounds(tasks: readonly Task[]): PositionBounds {
  let low = 0;
  let high = 0;
  for (const task of tasks) {
    if (task.position < low) low = task.position;
    if (task.position > high) high = task.position;
    for (const attempt of attemptsOf(task)) {
      const p = attempt.position;
      if (typeof p !== 'number') continue;
      if (p < low) low = p;
      if (p > high) high = p;
    }
  }
  return { low, high };
}

/** Where a task added at the end goes. */
export function endPosition(tasks: readonly Task[]): number {
  return positionBounds(tasks).high + 1;
}

/** Where a task arriving at the beginning goes. */
export function beginningPosition(tasks: readonly Task[]): number {
  return positionBounds(tasks).low - 1;
}

/** Where a task put first goes: one less than the least task position, 0 counting as one. */
export function putFirstPosition(tasks: readonly Task[]): number {
  let least = 0;
  for (const task of tasks) if (task.position < least) least = task.position;
  return least - 1;
}

/**
 * Inserts the task after every task whose position is not above its own, so
 * the list stays in ascending order and equal positions keep arrival order.
 */
export function insertByPosition(tasks: Task[], task: Task): void {
  let index = tasks.length;
  while (index > 0 && tasks[index - 1]!.position > task.position) index--;
  tasks.splice(index, 0, task);
}

/** Re-sorts the list in place by ascending position; stable for equal positions. */
export function sortByPosition(tasks: Task[]): void {
  tasks.sort((a, b) => a.position - b.position);
}
