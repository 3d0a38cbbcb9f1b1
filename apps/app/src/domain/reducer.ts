// The only code that changes a workspace document: `prepareMutation` stamps an
// action with every id and time it needs, and `applyMutation` applies the
// stamped mutation to a new document, so replaying a mutation gives the same result.
// The new document shares every record the mutation cannot change with its input.
import {
  focusMethodsSupported,
  isVersionedPassKind,
  type ActionKind,
  type HorizonField,
  type Mutation,
  type MutationOf,
  type NewTaskEntry,
  type TaskDraft,
  type WorkspaceAction,
} from './actions';
import {
  addNewTasks,
  addOneTaskMessage,
  applyFollowUp,
  applyPutFirst,
  applyRemoveAttempt,
  applyUndo,
  applyUndoPutFirst,
  continueInList,
  crossOffByAction,
  freezeBatchesOf,
  referencedAttempt,
} from './attempts';
import { localDate, quarterKey } from './dates';
import { activeTaskId, applyPassKind, focusedTaskId, normalisePass } from './pass';
import { candidateList, isSharedPass } from './passTerms';
import { applyPlanningAction, mirrorLegacyPlanning, syncHorizonToPlanning } from './planning';
import { effectiveFocusSettings, legacyFocusSettings, validateFocusSettings } from './policies';
import {
  DomainError,
  MAX_CHOOSING_QUESTION_LENGTH,
  MAX_TASKS_PER_MUTATION,
  codePointLength,
  lastAttempt,
  normaliseNote,
  normaliseTitle,
  pickDelayChoices,
  type Horizon,
  type Task,
  type WorkspaceDocument,
} from './records';
import { applyScheduleAction } from './schedules';
import { stepContext, type StepContext } from './step';
import { recomputeWeekScores } from './weekScores';

// Pass steps call these through this module; they live beside the attempt rules.
export { addNewTasks, freezeBatchesOf };

export const staleSharedPassMessage = 'Focus changed on another device. Review the shared session before continuing.';
export const originalTaskMissingMessage = 'Original task no longer exists';
export const setupCompleteMessage = 'Setup is already complete';
export const captureMixedCountMessage = 'Add between 1 and 200 tasks';
export const invalidWeekStartMessage = 'Invalid week start day';
export const invalidPickDelayMessage = 'Invalid pick delay';
export const choosingQuestionLengthMessage = 'Use at most 300 characters for the choosing question';

/** A deep copy of plain JSON data (documents and mutations hold nothing else). */
export function cloneJson<T>(value: T): T {
  if (typeof value !== 'object' || value === null) return value;
  if (Array.isArray(value)) {
    const length = value.length;
    const out = new Array(length);
    for (let i = 0; i < length; i++) {
      const item = value[i];
      out[i] = typeof item === 'object' && item !== null ? cloneJson(item) : item;
    }
    return out as T;
  }
  // Spreading copies the flat fields fastest; only nested values need a walk.
  const out = { ...(value as object) } as Record<string, unknown>;
  for (const key in out) {
    const item = out[key];
    if (typeof item === 'object' && item !== null) out[key] = cloneJson(item);
  }
  return out as T;
}

// ---------------------------------------------------------------------------
// Stamping

/** Makes the fresh UUIDs the stamping needs (task ids, a new pass id, completion ids). */
export type IdSource = () => string;

/**
 * Stamps an action into a mutation: envelope, new task ids with normalised
 * titles and notes, lineage of follow-ups, the policy and id of a new pass,
 * shared-pass versions, completion ids and horizon fields. The document is only
 * read. `newId` gives the fresh ids (the domain makes none itself).
 */
export function prepareMutation(
  document: WorkspaceDocument,
  action: WorkspaceAction,
  mutationId: string,
  occurredAt: string,
  newId: IdSource,
): Mutation {
  const m = cloneJson(action) as Record<string, unknown> & { kind: ActionKind };
  m.mutationId = mutationId;
  m.revision = document.revision;
  m.occurredAt = occurredAt;
  const pass = document.pass;
  const shared = isSharedPass(pass);

  switch (m.kind) {
    case 'pause':
    case 'resume':
      if (shared && m.passId == null) m.passId = pass!.id;
      break;
    case 'setup':
    case 'capture':
    case 'advance':
    case 'follow-up':
      stampNewTasks(document, m, newId);
      break;
    case 'start':
      stampStart(document, m, newId);
      break;
    case 'horizon':
      stampHorizonFields(document, m);
      break;
    default:
      break;
  }

  if (shared && isVersionedPassKind(m.kind) && m.expectedPassVersion == null) {
    m.passId = pass!.id;
    m.expectedPassVersion = pass!.version;
  }

  if (m.kind === 'cross' || m.kind === 'cross-list') {
    m.completionId = newId();
    if (m.kind === 'cross' && m.passId == null && pass) m.passId = pass.id;
  }
  return m as unknown as Mutation;
}

function stampNewTasks(document: WorkspaceDocument, m: Record<string, unknown>, newId: IdSource): void {
  const titles = Array.isArray(m.titles) ? (m.titles as string[]) : [];
  const drafts = Array.isArray(m.drafts) ? (m.drafts as TaskDraft[]) : [];
  const tasks: NewTaskEntry[] = [];
  for (const title of titles) tasks.push({ id: newId(), title: normaliseTitle(title) });
  for (const draft of drafts) {
    const entry: NewTaskEntry = { id: newId(), title: normaliseTitle(draft.title) };
    const note = normaliseNote(draft.note ?? '');
    if (note !== '') entry.note = note;
    tasks.push(entry);
  }
  delete m.titles;
  delete m.drafts;
  m.tasks = tasks;
  if (m.kind !== 'advance' && m.kind !== 'follow-up') return;

  const task = document.tasks.find((t) => t.id === m.taskId);
  if (!task) throw new DomainError(originalTaskMissingMessage);
  if (m.attemptId == null && task.completed) {
    const last = lastAttempt(task);
    if (last) m.attemptId = last.id;
  }
  for (const entry of tasks) {
    entry.origin = { taskId: task.id };
    if (typeof m.attemptId === 'string') entry.origin.attemptId = m.attemptId;
  }
  if (typeof m.continueTitle === 'string') m.continueTitle = normaliseTitle(m.continueTitle);
}

function stampStart(document: WorkspaceDocument, m: Record<string, unknown>, newId: IdSource): void {
  m.passId = newId();
  const storedFirst = document.autoSelectFirstTask ?? true;
  const policy = effectiveFocusSettings(document.focusSettings, storedFirst);
  if (focusMethodsSupported(document)) {
    m.autoSelectFirstTask = policy.requireFirst;
    m.focusSettings = policy;
  } else {
    // The legacy subset loses requireFirst and workFrom; the first pick travels here so the
    // pass rebuilds the policy the settings screen shows (equal to storedFirst for legacy settings).
    m.autoSelectFirstTask = policy.requireFirst;
    m.focusSettings = legacyFocusSettings(policy);
  }
  if (document.accountId && document.focusSyncVersion) {
    m.sharedPass = true;
    m.candidateIds = candidateList(document).ids;
  }
}

function stampHorizonFields(document: WorkspaceDocument, m: Record<string, unknown>): void {
  const horizon = m.horizon as Horizon | undefined;
  if (!horizon || m.horizonFields !== undefined) return;
  const stored = document.horizons.find((h) => h.period === horizon.period && h.key === horizon.key);
  const fields: HorizonField[] = [];
  if (!stored || stored.title !== horizon.title) fields.push('title');
  if (!stored || stored.current !== horizon.current || stored.target !== horizon.target) fields.push('progress');
  m.horizonFields = fields.length > 0 ? fields : ['title'];
}

// ---------------------------------------------------------------------------
// Applying

/**
 * Applies a stamped mutation and returns the new document; the input is never
 * changed. Throws a DomainError with the user-facing text when the mutation is
 * refused. `currentTime` (ISO) is the wall clock the week scores are counted
 * against: the one input besides the mutation, passed in so the domain reads
 * no clock.
 */
export function applyMutation(
  document: WorkspaceDocument,
  mutation: Mutation,
  replaying: boolean,
  currentTime: string,
): WorkspaceDocument {
  const doc = applyUncounted(document, mutation, replaying);
  recomputeWeekScores(doc, currentTime);
  return doc;
}

/**
 * A queued mutation applied again over a newer document, without counting the week scores:
 * a replay counts them once, after its last step, with `recomputeWeekScores`. The input is
 * never changed, so a step that throws leaves the document before it intact.
 */
export function replayStep(document: WorkspaceDocument, mutation: Mutation): WorkspaceDocument {
  return applyUncounted(document, mutation, true);
}

/** What a replay made of a document and a queue: the result, and the mutations it refused. */
export interface Replay {
  document: WorkspaceDocument;
  refused: Mutation[];
}

/**
 * Replays the mutations in order over the document. A refused mutation is left out and the
 * rest still apply; the week scores are counted once, against `currentTime`.
 */
export function replayMutations(
  document: WorkspaceDocument,
  mutations: readonly Mutation[],
  currentTime: string,
): Replay {
  let doc = document;
  const refused: Mutation[] = [];
  for (const mutation of mutations) {
    try {
      doc = replayStep(doc, mutation);
    } catch (error) {
      if (!(error instanceof DomainError)) throw error;
      refused.push(mutation);
    }
  }
  // Even an empty replay answers a document of its own, with its scores counted.
  if (doc === document) doc = { ...document };
  recomputeWeekScores(doc, currentTime);
  return { document: doc, refused };
}

function applyUncounted(document: WorkspaceDocument, mutation: Mutation, replaying: boolean): WorkspaceDocument {
  const doc = workingCopy(document, mutation);
  const ctx = stepContext(document, mutation, replaying);
  const loose = mutation as { expectedPassVersion?: number | null; passId?: string | null };

  if (loose.expectedPassVersion != null) {
    const pass = doc.pass;
    if (!pass || pass.id !== loose.passId || pass.version !== loose.expectedPassVersion) {
      throw new DomainError(staleSharedPassMessage);
    }
  }
  mirrorLegacyPlanning(doc);
  doc.captureBatchId = null;

  applyEffect(doc, mutation, ctx);

  if (doc.pass && isSharedPass(doc.pass)) {
    const entry = doc.passHistory.find((e) => e.id === doc.pass!.id);
    if (entry) entry.candidateIds = [...doc.pass.candidates];
  }
  normalisePass(doc, ctx);
  const pass = doc.pass;
  if (pass && isSharedPass(pass) && isVersionedPassKind(mutation.kind)) pass.version = (pass.version ?? 0) + 1;
  if (pass && pass.phase === 'focus' && pass.focusStartedAt === null) {
    const before = document.pass;
    const newlyFocused =
      !before || before.id !== pass.id || before.phase !== 'focus' || focusedTaskId(before) !== focusedTaskId(pass);
    if (newlyFocused) pass.focusStartedAt = ctx.now;
  }
  if (pass && pass.phase === 'done') {
    const entry = doc.passHistory.find((e) => e.id === pass.id);
    if (entry && !entry.finishedAt) entry.finishedAt = ctx.now;
  }
  syncHorizonToPlanning(doc, mutation, ctx);
  return doc;
}

// ---------------------------------------------------------------------------
// The working copy

/**
 * The existing tasks a mutation may change in place: the one it names, those of the batch an
 * undo takes back, and the pass's focused or crossed task (its timer credit, its crossing-off).
 * Every other task is only read, moved within the list or dropped from it; new tasks are new
 * objects. A step that changes any other task writes into its input (the frozen-input tests
 * catch that).
 */
function touchedTaskIds(document: WorkspaceDocument, mutation: Mutation): Set<string> {
  const ids = new Set<string>();
  const named = (mutation as { taskId?: unknown }).taskId;
  if (typeof named === 'string') ids.add(named);
  if (mutation.kind === 'undo') {
    const batch = (document.captureBatches ?? []).find((b) => b.id === mutation.batchId);
    for (const id of batch?.taskIds ?? []) ids.add(id);
  }
  const active = activeTaskId(document.pass);
  if (active !== null) ids.add(active);
  return ids;
}

/**
 * A new document for one application. The small records are copied whole; of the tasks, the
 * capture batches and the pass history, only the list is new, holding copies of the records the
 * mutation may change and the input's own objects for all the others. A frozen batch is
 * replaced rather than changed (`freezeBatchesOf`).
 */
function workingCopy(document: WorkspaceDocument, mutation: Mutation): WorkspaceDocument {
  const doc = { ...document } as Record<string, unknown>;
  for (const key in doc) {
    if (key === 'tasks' || key === 'captureBatches' || key === 'passHistory') continue;
    const value = doc[key];
    if (typeof value === 'object' && value !== null) doc[key] = cloneJson(value);
  }
  const copy = doc as unknown as WorkspaceDocument;
  if (Array.isArray(document.tasks)) {
    const touched = touchedTaskIds(document, mutation);
    const tasks: Task[] = document.tasks.slice();
    let left = touched.size;
    for (let i = 0; left > 0 && i < tasks.length; i++) {
      if (!touched.has(tasks[i]!.id)) continue;
      tasks[i] = cloneJson(tasks[i]!);
      left--;
    }
    copy.tasks = tasks;
  }
  if (Array.isArray(document.captureBatches)) copy.captureBatches = document.captureBatches.slice();
  if (Array.isArray(document.passHistory)) {
    const given = (mutation as { passHistory?: { id?: unknown } }).passHistory?.id;
    const passId = document.pass?.id;
    copy.passHistory = document.passHistory.map((entry) =>
      entry.id === passId || entry.id === given ? cloneJson(entry) : entry,
    );
  }
  return copy;
}

/**
 * The mutation kind's own change to the document, between the shared-pass version check and the
 * pass normalisation. A kind this reducer does not know changes nothing here.
 */
function applyEffect(doc: WorkspaceDocument, mutation: Mutation, ctx: StepContext): void {
  switch (mutation.kind) {
    case 'settings':
      return applySettings(doc, mutation);
    case 'setup':
      return applySetup(doc, mutation, ctx);
    case 'capture':
      return applyCapture(doc, mutation, ctx);
    case 'capture-mixed':
      return applyCaptureMixed(doc, mutation, ctx);
    case 'rename':
      return applyRename(doc, mutation);
    case 'note':
      return applyNote(doc, mutation);
    case 'remove':
      return applyRemove(doc, mutation);
    case 'follow-up':
      return applyFollowUp(doc, mutation, ctx);
    case 'undo':
      return applyUndo(doc, mutation);
    case 'put-first':
      return applyPutFirst(doc, mutation, ctx);
    case 'undo-put-first':
      return applyUndoPutFirst(doc, mutation, ctx);
    case 'cross-list':
      // Crossed off outside a pass: the attempt has no pass.
      return crossOffByAction(doc, { taskId: mutation.taskId, completionId: mutation.completionId }, ctx);
    case 'start':
    case 'cancel':
    case 'previous':
    case 'dot':
    case 'skip':
    case 'resume':
    case 'pause':
    case 'cross':
    case 'advance':
    case 'record-pass':
      return applyPassKind(doc, mutation, ctx);
    case 'schedule-save':
    case 'schedule-delete':
    case 'schedule-release':
    case 'schedule-now':
      return applyScheduleAction(doc, mutation, ctx);
    case 'planning-save':
    case 'planning-release':
    case 'horizon':
      return applyPlanningAction(doc, mutation, ctx);
    default: {
      // Mutations come from storage and the service too: an unknown kind is tolerated.
      const unknown: never = mutation;
      void unknown;
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// Effects of the kinds owned here

function applySettings(doc: WorkspaceDocument, m: MutationOf<'settings'>): void {
  if (m.weekStartsOn !== undefined) {
    const w = m.weekStartsOn;
    if (typeof w !== 'number' || !Number.isInteger(w) || w < 0 || w > 6) {
      throw new DomainError(invalidWeekStartMessage);
    }
  }
  if (m.swipeToPickEnabled !== undefined) doc.swipeToPickEnabled = m.swipeToPickEnabled;
  if (m.pickDelayMs !== undefined) {
    if (!pickDelayChoices.includes(m.pickDelayMs)) throw new DomainError(invalidPickDelayMessage);
    doc.pickDelayMs = m.pickDelayMs;
  }
  let question: string | undefined;
  if (m.choosingQuestion !== undefined) {
    question = String(m.choosingQuestion).trim();
    if (codePointLength(question) > MAX_CHOOSING_QUESTION_LENGTH) {
      throw new DomainError(choosingQuestionLengthMessage);
    }
  }
  if (m.weekStartsOn !== undefined) doc.weekStartsOn = m.weekStartsOn;
  if (question !== undefined) doc.choosingQuestion = question;
  if (m.autoSelectFirstTask !== undefined) doc.autoSelectFirstTask = m.autoSelectFirstTask;
  if (m.focusSettings !== undefined) {
    const stored = validateFocusSettings(effectiveFocusSettings(m.focusSettings, doc.autoSelectFirstTask ?? true));
    doc.focusSettings = stored;
    if (!stored.loop) doc.autoSelectFirstTask = stored.requireFirst;
  }
}

/** Throws the platform's own refusal, as a domain failure, for a zone it does not know. */
function checkTimeZone(timezone: string): void {
  try {
    new Intl.DateTimeFormat('en-US', { timeZone: timezone });
  } catch (error) {
    throw new DomainError(error instanceof Error ? error.message : String(error));
  }
}

function applySetup(doc: WorkspaceDocument, m: MutationOf<'setup'>, ctx: StepContext): void {
  if (doc.configured && !m.merge && !ctx.replaying) throw new DomainError(setupCompleteMessage);
  if (!doc.configured) {
    checkTimeZone(m.timezone);
    doc.timezone = m.timezone;
  } else {
    checkTimeZone(m.timezone);
  }
  const today = localDate(ctx.now, m.timezone);
  const goals: Array<[Horizon['period'], string, string | undefined]> = [
    ['quarter', quarterKey(today), m.goal],
    ['month', today.slice(0, 7), m.month],
  ];
  let added = false;
  for (const [period, key, title] of goals) {
    // An empty optional goal field means no goal, not a refused setup.
    if (title === undefined || title === null || String(title).trim() === '') continue;
    if (doc.horizons.some((h) => h.period === period && h.key === key)) continue;
    doc.horizons.push({ period, key, title: normaliseTitle(title), target: null, current: 0 });
    added = true;
  }
  if (added) mirrorLegacyPlanning(doc);
  doc.configured = true;
  addNewTasks(doc, m.tasks ?? [], ctx);
}

/**
 * New tasks join the candidates of a pass that is still choosing; on a replay
 * only a shared pass takes them (a pass on one device saw them already).
 */
function addToChoosingPass(doc: WorkspaceDocument, ids: readonly string[], ctx: StepContext): void {
  const pass = doc.pass;
  if (!pass || pass.phase !== 'choosing') return;
  if (ctx.replaying && !isSharedPass(pass)) return;
  const present = new Set(doc.tasks.map((t) => t.id));
  for (const id of ids) {
    if (!present.has(id) || pass.candidates.includes(id)) continue;
    pass.candidates.push(id);
    freezeBatchesOf(doc, id);
  }
}

function applyCapture(doc: WorkspaceDocument, m: MutationOf<'capture'>, ctx: StepContext): void {
  const entries = m.tasks ?? [];
  const continueTitle = m.continueTitle;
  const continuing = continueTitle !== undefined && continueTitle !== null;
  if (entries.length === 0 && !continuing) throw new DomainError(addOneTaskMessage);
  if (continuing && m.taskId !== undefined) {
    const task = doc.tasks.find((t) => t.id === m.taskId);
    if (task && task.completed && referencedAttempt(task, m.attemptId)?.outcome === 'done') {
      continueInList(doc, task, continueTitle, ctx);
    }
  }
  const batchId = continuing || entries.some((e) => e.origin) ? null : ctx.mutationId;
  addNewTasks(doc, entries, ctx, batchId);
  doc.captureBatchId = batchId;
  addToChoosingPass(
    doc,
    entries.map((e) => e.id),
    ctx,
  );
}

function applyCaptureMixed(doc: WorkspaceDocument, m: MutationOf<'capture-mixed'>, ctx: StepContext): void {
  const entries = m.entries;
  if (!Array.isArray(entries) || entries.length < 1 || entries.length > MAX_TASKS_PER_MUTATION) {
    throw new DomainError(captureMixedCountMessage);
  }
  const plain: string[] = [];
  for (const entry of entries) {
    if (entry.rule) {
      // A replay meets the schedule it made the first time; saving it again would be refused as stale.
      if ((doc.schedules ?? []).some((s) => s.id === entry.id)) continue;
      applyScheduleAction(
        doc,
        {
          kind: 'schedule-save',
          schedule: { id: entry.id, title: entry.title, rule: entry.rule },
          mutationId: m.mutationId,
          revision: m.revision,
          occurredAt: m.occurredAt,
        },
        ctx,
      );
    } else {
      addNewTasks(doc, [{ id: entry.id, title: entry.title }], ctx);
      plain.push(entry.id);
    }
  }
  // Only tasks can be candidates; a schedule's id names no task.
  addToChoosingPass(doc, plain, ctx);
}

function applyRename(doc: WorkspaceDocument, m: MutationOf<'rename'>): void {
  const task = doc.tasks.find((t) => t.id === m.taskId);
  if (!task) return;
  task.title = normaliseTitle(m.titles?.[0] ?? '');
  freezeBatchesOf(doc, task.id);
}

function applyNote(doc: WorkspaceDocument, m: MutationOf<'note'>): void {
  const task = doc.tasks.find((t) => t.id === m.taskId);
  if (!task) return;
  const note = normaliseNote(m.note ?? '');
  if (note === '') delete task.note;
  else task.note = note;
}

function applyRemove(doc: WorkspaceDocument, m: MutationOf<'remove'>): void {
  if (m.attemptId !== undefined && m.attemptId !== null) {
    applyRemoveAttempt(doc, m.taskId, m.attemptId);
    return;
  }
  const index = doc.tasks.findIndex((t) => t.id === m.taskId);
  if (index >= 0) doc.tasks.splice(index, 1);
  freezeBatchesOf(doc, m.taskId);
}
