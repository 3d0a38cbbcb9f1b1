// Planning: goals, milestones and planned actions. The legacy horizons (one
// quarter goal, one month goal) are mirrored into the planning tree under fixed
// ids, and planned actions of a week that has begun are released onto the list.
import type { HorizonField, Mutation, MutationOf } from './actions';
import { daysInMonth, isValidDate, localDate, weekStart } from './dates';
import {
  DomainError,
  normaliseTitle,
  titleLengthMessage,
  weekStartsOnOf,
  type Horizon,
  type HorizonPeriod,
  type PlanningItem,
  type PlanningKind,
  type PlanningStatus,
  type Task,
  type WorkspaceDocument,
} from './records';
import type { StepContext } from './step';

export type PlanningMutation = MutationOf<'planning-save' | 'planning-release' | 'horizon'>;

export const invalidPlanningItemMessage = 'Invalid planning item';
export const planChangedMessage = 'This plan changed. Reopen it and try again.';
export const invalidPlanningIdMessage = 'Invalid planning ID';
export const planningIdentityMessage = 'Planning identity cannot change';
export const invalidProgressMessage = 'Invalid progress';
export const invalidPlanningDateMessage = 'Choose a valid date';
export const targetBeforeStartMessage = 'Target date must follow start date';
export const invalidParentMessage = 'Choose a valid parent and week';
export const actionOnlyFieldsMessage = 'Only actions have task identities and weeks';
export const taskIdentityTakenMessage = 'Task identity already exists';
export const horizonProgressMessage = 'Progress must be between zero and the target';
export const invalidPeriodMessage = 'Choose a valid period';

const MAX_PROGRESS = 2_147_483_647;
const planningKinds: readonly PlanningKind[] = ['goal', 'milestone', 'action'];
const planningStatuses: readonly PlanningStatus[] = ['active', 'completed', 'archived', 'deleted'];
const UUID_SHAPE = /^[0-9a-fA-F-]{36}$/;
const QUARTER_KEY = /^([0-9]{4})-Q([1-4])$/;
const MONTH_KEY = /^([0-9]{4})-(0[1-9]|1[0-2])$/;

// ---------------------------------------------------------------------------
// Horizons and their mirrors

/** The fixed id of a horizon's mirror: "legacy:<period>:<key>". */
export function legacyPlanningId(period: string, key: string): string {
  return `legacy:${period}:${key}`;
}

interface HorizonSpan {
  year: number;
  /** First month of the span, 1..12. */
  month: number;
  months: 1 | 3;
}

/**
 * The months a horizon covers, or null when its period or key is malformed
 * (such a horizon can come from the service; it must not break every mutation).
 */
export function horizonSpan(period: unknown, key: unknown): HorizonSpan | null {
  if (typeof key !== 'string') return null;
  if (period === 'quarter') {
    const match = QUARTER_KEY.exec(key);
    if (!match) return null;
    return spanIfInRange(Number(match[1]), (Number(match[2]) - 1) * 3 + 1, 3);
  }
  if (period === 'month') {
    const match = MONTH_KEY.exec(key);
    if (!match) return null;
    return spanIfInRange(Number(match[1]), Number(match[2]), 1);
  }
  return null;
}

function spanIfInRange(year: number, month: number, months: 1 | 3): HorizonSpan | null {
  // Both ends must be dates the rest of the system accepts.
  return isValidDate(spanStart({ year, month, months })) && isValidDate(spanEnd({ year, month, months }))
    ? { year, month, months }
    : null;
}

const pad2 = (n: number): string => String(n).padStart(2, '0');

function spanStart(span: HorizonSpan): string {
  return `${String(span.year).padStart(4, '0')}-${pad2(span.month)}-01`;
}

function spanEnd(span: HorizonSpan): string {
  const lastMonth = span.month + span.months - 1;
  return `${String(span.year).padStart(4, '0')}-${pad2(lastMonth)}-${pad2(daysInMonth(span.year, lastMonth))}`;
}

function mirrorOf(horizon: Horizon, span: HorizonSpan, horizons: readonly Horizon[]): PlanningItem {
  const start = spanStart(span);
  let parentId: string | null = null;
  if (horizon.period === 'month') {
    const quarter = `${String(span.year).padStart(4, '0')}-Q${Math.floor((span.month - 1) / 3) + 1}`;
    if (horizons.some((h) => h.period === 'quarter' && h.key === quarter)) {
      parentId = legacyPlanningId('quarter', quarter);
    }
  }
  // The mirror carries exactly the fields a horizon can give; releasedAt and
  // releasedWeek only mean something for actions.
  return {
    id: legacyPlanningId(horizon.period, horizon.key),
    kind: horizon.period === 'quarter' ? 'goal' : 'milestone',
    title: horizon.title,
    status: 'active',
    version: 0,
    createdAt: `${start}T00:00:00Z`,
    position: 0,
    current: horizon.current,
    target: horizon.target ?? null,
    startDate: start,
    targetDate: spanEnd(span),
    parentId,
  } as PlanningItem;
}

function timeOf(text: unknown): number {
  const ms = typeof text === 'string' ? Date.parse(text) : Number.NaN;
  // An unreadable time sorts after every readable one instead of scrambling the order.
  return Number.isNaN(ms) ? Number.POSITIVE_INFINITY : ms;
}

function compareText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

function compareNumber(a: number, b: number): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/**
 * A copy of the document's planning items plus a mirror of every well-formed
 * horizon that has none yet, sorted by createdAt (as a time), then id.
 */
export function planningWithLegacy(document: Pick<WorkspaceDocument, 'planning' | 'horizons'>): PlanningItem[] {
  return addMirrors(
    (document.planning ?? []).map((item) => structuredCopy(item)),
    document.horizons ?? [],
  );
}

/** Appends the missing mirrors to `items` and sorts it in place. */
function addMirrors(items: PlanningItem[], horizons: readonly Horizon[]): PlanningItem[] {
  const ids = new Set(items.map((item) => item.id));
  const ordered = [...horizons].sort((a, b) => compareText(String(a.key), String(b.key)));
  for (const horizon of ordered) {
    const span = horizonSpan(horizon.period, horizon.key);
    if (!span) continue;
    const id = legacyPlanningId(horizon.period, horizon.key);
    if (ids.has(id)) continue;
    ids.add(id);
    items.push(mirrorOf(horizon, span, horizons));
  }
  const times = new Map(items.map((item) => [item, timeOf(item.createdAt)]));
  items.sort((a, b) => {
    const ta = times.get(a)!;
    const tb = times.get(b)!;
    if (ta !== tb) return ta < tb ? -1 : 1;
    return compareText(a.id, b.id);
  });
  return items;
}

/** planning := `planningWithLegacy` (document). Changes `doc` in place; run before every mutation. */
export function mirrorLegacyPlanning(doc: WorkspaceDocument): void {
  // The reducer's working copy is already private: no second copy of the items.
  doc.planning = addMirrors(doc.planning ?? [], doc.horizons ?? []);
}

function structuredCopy<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T;
}

// ---------------------------------------------------------------------------
// Live items and due actions

function isReleased(item: PlanningItem): boolean {
  return item.releasedAt != null || item.releasedWeek != null;
}

/**
 * Live: active, and either without a parent or under a live parent. A parent
 * chain that loops (malformed data) is not live.
 */
export function isLive(item: PlanningItem, byId: ReadonlyMap<string, PlanningItem>): boolean {
  const seen = new Set<string>();
  let current: PlanningItem | undefined = item;
  while (current) {
    if (current.status !== 'active' || seen.has(current.id)) return false;
    seen.add(current.id);
    if (current.parentId == null) return true;
    current = byId.get(current.parentId);
  }
  return false;
}

function orderKey(item: PlanningItem | undefined): string {
  if (!item) return '';
  const ms = Date.parse(item.createdAt);
  return `${Number.isNaN(ms) ? String(item.createdAt) : new Date(ms).toISOString()}:${item.id}`;
}

/**
 * The planned actions due for release at `now` (an ISO time), in release order:
 * newest week first, then by goal, milestone, position and id.
 */
export function dueActions(document: WorkspaceDocument, now: string): PlanningItem[] {
  const items = planningWithLegacy(document);
  const byId = new Map(items.map((item) => [item.id, item]));
  const today = localDate(now, document.timezone);
  const startsOn = weekStartsOnOf(document);
  const due: Array<{ item: PlanningItem; week: string; goal: string; milestone: string }> = [];
  for (const item of items) {
    if (item.kind !== 'action' || isReleased(item)) continue;
    // A week that is not a date cannot begin; the action waits for a valid save.
    if (!isValidDate(item.weekDate)) continue;
    // Without a task identity there is no task to land (only malformed data lacks it).
    if (typeof item.taskId !== 'string' || item.taskId === '') continue;
    if (!isLive(item, byId)) continue;
    const week = weekStart(item.weekDate, startsOn);
    if (week > today) continue;
    const milestone = item.parentId == null ? undefined : byId.get(item.parentId);
    const goal = milestone?.parentId == null ? undefined : byId.get(milestone.parentId);
    due.push({ item, week, goal: orderKey(goal), milestone: orderKey(milestone) });
  }
  due.sort(
    (a, b) =>
      compareText(b.week, a.week) ||
      compareText(a.goal, b.goal) ||
      compareText(a.milestone, b.milestone) ||
      compareNumber(a.item.position, b.item.position) ||
      compareText(a.item.id, b.item.id),
  );
  return due.map((entry) => entry.item);
}

// ---------------------------------------------------------------------------
// Reducer steps

/** Reducer step of planning-save, planning-release and horizon. Changes `doc` in place. */
export function applyPlanningAction(doc: WorkspaceDocument, mutation: PlanningMutation, ctx: StepContext): void {
  switch (mutation.kind) {
    case 'planning-save':
      return savePlanningItem(doc, mutation.planningItem, ctx);
    case 'planning-release':
      return releasePlannedActions(doc, ctx);
    case 'horizon':
      return saveHorizon(doc, mutation);
    default: {
      const unknown: never = mutation;
      throw new DomainError(`The ${(unknown as { kind: string }).kind} action is not a planning action`);
    }
  }
}

/** Turns the due planned actions into tasks at the top of the list, newest week first. */
function releasePlannedActions(doc: WorkspaceDocument, ctx: StepContext): void {
  mirrorLegacyPlanning(doc);
  const due = dueActions(doc, ctx.now);
  if (due.length === 0) return;
  let least = 0;
  for (const task of doc.tasks) if (task.position < least) least = task.position;
  let position = least - due.length;
  const startsOn = weekStartsOnOf(doc);
  const existing = new Set(doc.tasks.map((task) => task.id));
  const planning = doc.planning ?? [];
  const released: Task[] = [];
  for (const action of due) {
    const stored = planning.find((item) => item.id === action.id)!;
    const week = weekStart(action.weekDate!, startsOn);
    stored.releasedAt = ctx.now;
    stored.releasedWeek = week;
    stored.version = (stored.version ?? 0) + 1;
    const taskId = action.taskId!;
    const task: Task = {
      id: taskId,
      title: action.title,
      completed: false,
      createdAt: ctx.now,
      firstWritten: ctx.now,
      position: position++,
      continuationOf: null,
      followUpOf: null,
      attempts: [],
      ...(action.parentId != null ? { milestoneId: action.parentId } : {}),
      plannedActionId: action.id,
      plannedWeek: week,
      arrivedAt: ctx.now,
    };
    // Two actions naming one task (possible only in data from elsewhere) land it once.
    if (existing.has(taskId)) continue;
    existing.add(taskId);
    released.push(task);
  }
  doc.tasks = [...released, ...doc.tasks];
}

function isIntegerIn(value: unknown, low: number, high: number): value is number {
  return typeof value === 'number' && Number.isInteger(value) && value >= low && value <= high;
}

function isPresent<T>(value: T | null | undefined): value is T {
  return value !== undefined && value !== null;
}

/** Creates or updates a goal, milestone or planned action. */
function savePlanningItem(doc: WorkspaceDocument, given: PlanningItem | undefined, ctx: StepContext): void {
  if (
    !given ||
    typeof given !== 'object' ||
    !planningKinds.includes(given.kind) ||
    !planningStatuses.includes(given.status)
  ) {
    throw new DomainError(invalidPlanningItemMessage);
  }
  const item = structuredCopy(given);
  const planning = doc.planning ?? (doc.planning = []);
  const stored = planning.find((candidate) => candidate.id === item.id);

  if ((stored?.version ?? 0) !== (item.version ?? 0) || (stored && isReleased(stored))) {
    throw new DomainError(planChangedMessage);
  }
  if (!stored && (typeof item.id !== 'string' || !UUID_SHAPE.test(item.id) || item.id === item.taskId)) {
    throw new DomainError(invalidPlanningIdMessage);
  }
  if (stored && (stored.kind !== item.kind || (stored.taskId ?? null) !== (item.taskId ?? null))) {
    throw new DomainError(planningIdentityMessage);
  }
  if (typeof item.title !== 'string') throw new DomainError(titleLengthMessage);
  item.title = normaliseTitle(item.title);

  if (
    !Number.isInteger(item.position) ||
    !isIntegerIn(item.current, 0, MAX_PROGRESS) ||
    (isPresent(item.target) && (!isIntegerIn(item.target, 1, MAX_PROGRESS) || item.target < item.current))
  ) {
    throw new DomainError(invalidProgressMessage);
  }
  for (const date of [item.startDate, item.targetDate, item.weekDate]) {
    if (isPresent(date) && !isValidDate(date)) throw new DomainError(invalidPlanningDateMessage);
  }
  if (isPresent(item.startDate) && isPresent(item.targetDate) && item.startDate > item.targetDate) {
    throw new DomainError(targetBeforeStartMessage);
  }
  const parent = isPresent(item.parentId) ? planning.find((p) => p.id === item.parentId) : undefined;
  const badParent =
    (item.kind === 'goal' && isPresent(item.parentId)) ||
    (item.kind === 'milestone' && isPresent(item.parentId) && parent?.kind !== 'goal') ||
    (item.kind === 'action' &&
      (parent?.kind !== 'milestone' ||
        !isPresent(item.weekDate) ||
        typeof item.taskId !== 'string' ||
        !UUID_SHAPE.test(item.taskId)));
  if (badParent) throw new DomainError(invalidParentMessage);
  if (item.kind !== 'action' && (isPresent(item.taskId) || isPresent(item.weekDate))) {
    throw new DomainError(actionOnlyFieldsMessage);
  }
  if (
    !stored &&
    isPresent(item.taskId) &&
    (doc.tasks.some((task) => task.id === item.taskId) ||
      planning.some((other) => other.id !== item.id && other.taskId === item.taskId))
  ) {
    throw new DomainError(taskIdentityTakenMessage);
  }

  item.createdAt = stored ? stored.createdAt : ctx.now;
  item.version = (item.version ?? 0) + 1;
  item.releasedAt = null;
  item.releasedWeek = null;
  if (stored) Object.assign(stored, item);
  else planning.push(item);
}

/** Creates or updates a legacy goal, keeping the parts the mutation does not change. */
function saveHorizon(doc: WorkspaceDocument, mutation: MutationOf<'horizon'>): void {
  const given = mutation.horizon;
  // A malformed period or key would be stored and then mirrored on every later mutation.
  if (!given || typeof given !== 'object' || !horizonSpan(given.period, given.key)) {
    throw new DomainError(invalidPeriodMessage);
  }
  const horizon: Horizon = {
    period: given.period as HorizonPeriod,
    key: given.key,
    title: normaliseTitle(given.title),
    target: given.target ?? null,
    current: given.current,
  };
  const index = doc.horizons.findIndex((h) => h.period === horizon.period && h.key === horizon.key);
  const stored = index >= 0 ? doc.horizons[index] : undefined;
  const fields = mutation.horizonFields;
  if (stored && fields) {
    if (!fields.includes('title')) horizon.title = stored.title;
    if (!fields.includes('progress')) {
      horizon.target = stored.target ?? null;
      horizon.current = stored.current;
    }
  }
  if (
    !isIntegerIn(horizon.current, 0, MAX_PROGRESS) ||
    (horizon.target !== null && (!isIntegerIn(horizon.target, 1, MAX_PROGRESS) || horizon.target < horizon.current))
  ) {
    throw new DomainError(horizonProgressMessage);
  }
  if (stored) doc.horizons[index] = horizon;
  else doc.horizons.push(horizon);
}

/**
 * Runs near the end of every mutation, after the pass is settled: after a
 * horizon mutation, its mirror takes the horizon's title and progress (as far
 * as horizonFields lists them) and a new version. Other kinds change nothing.
 */
export function syncHorizonToPlanning(doc: WorkspaceDocument, mutation: Mutation, _ctx?: StepContext): void {
  if (mutation.kind !== 'horizon' || !mutation.horizon) return;
  mirrorLegacyPlanning(doc);
  const { period, key } = mutation.horizon;
  const horizon = doc.horizons.find((h) => h.period === period && h.key === key);
  const mirror = (doc.planning ?? []).find((item) => item.id === legacyPlanningId(period, key));
  if (!horizon || !mirror) return;
  const fields: readonly HorizonField[] | undefined = mutation.horizonFields;
  if (!fields || fields.includes('title')) mirror.title = horizon.title;
  if (!fields || fields.includes('progress')) {
    mirror.current = horizon.current;
    mirror.target = horizon.target ?? null;
  }
  mirror.version = (mirror.version ?? 0) + 1;
}
