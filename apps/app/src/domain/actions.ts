// Actions (what screens hand to the store) and mutations (the stamped form the
// reducer, the outbox and the service consume). One discriminated union each,
// keyed by `kind`.
import type {
  FocusSettings,
  Horizon,
  PassHistoryEntry,
  PlanningItem,
  RepeatRule,
  TaskOrigin,
  WorkspaceDocument,
} from './records';

/** A title with an optional note, as the capture dialog and follow-up editor send them. */
export interface TaskDraft {
  title: string;
  note?: string;
}

/** A task to add, with the id and normalised texts `prepareMutation` gave it. */
export interface NewTaskEntry {
  id: string;
  title: string;
  note?: string;
  origin?: TaskOrigin;
}

/** The schedule part of a schedule-save. */
export interface ScheduleDraft {
  id: string;
  arrivalPosition?: 'beginning' | 'end';
  title: string;
  rule: RepeatRule;
  nextDate?: string;
}

/** One line of a capture-mixed: a plain task, or a schedule when it carries a rule. */
export interface CaptureMixedEntry {
  id: string;
  title: string;
  rule?: RepeatRule;
}

export type HorizonField = 'title' | 'progress';

/** Settings may arrive partial or in the legacy form (without `loop`). */
export type FocusSettingsInput = Partial<FocusSettings>;

/** Titles arrive as plain titles, or as drafts with notes, or both. */
interface TitledPayload {
  titles?: string[];
  drafts?: TaskDraft[];
}

/** Fields the workspace provider (or the stamping) adds to steps of a shared pass. */
interface SharedStepPayload {
  passId?: string;
  expectedPassVersion?: number | null;
}

/** Payload of each action kind, as the caller builds it. */
export interface ActionPayloads {
  'planning-save': { planningItem: PlanningItem };
  'planning-release': Record<never, never>;
  'schedule-save': { schedule: ScheduleDraft; scheduleVersion?: number; taskId?: string };
  'schedule-delete': { scheduleId: string; scheduleVersion: number };
  'schedule-release': { scheduleId: string; scheduleVersion: number; occurrence: number };
  'schedule-now': { scheduleId: string; scheduleVersion: number; occurrence: number };
  'capture-mixed': { entries: CaptureMixedEntry[] };
  settings: {
    weekStartsOn?: number;
    swipeToPickEnabled?: boolean;
    pickDelayMs?: number;
    choosingQuestion?: string;
    autoSelectFirstTask?: boolean;
    focusSettings?: FocusSettingsInput;
  };
  setup: TitledPayload & { timezone: string; goal?: string; month?: string; merge?: boolean };
  'follow-up': TitledPayload & { taskId: string; attemptId?: string; continueTitle?: string };
  capture: TitledPayload & { taskId?: string; attemptId?: string; continueTitle?: string };
  undo: { batchId: string };
  rename: { taskId: string; titles: string[] };
  note: { taskId: string; note?: string };
  remove: { taskId: string; attemptId?: string };
  'put-first': { taskId: string };
  'undo-put-first': { taskId: string };
  horizon: { horizon: Horizon; horizonFields?: HorizonField[] };
  'record-pass': { passHistory: PassHistoryEntry };
  'cross-list': { taskId: string };
  start: Record<never, never>;
  cancel: SharedStepPayload;
  previous: SharedStepPayload & { taskId: string };
  dot: SharedStepPayload & { taskId: string };
  skip: SharedStepPayload & { taskId: string };
  resume: { taskId: string; passId?: string };
  pause: { taskId: string; passId?: string };
  cross: SharedStepPayload & { taskId: string };
  advance: SharedStepPayload & TitledPayload & { taskId: string; continueTitle?: string };
}

export type ActionKind = keyof ActionPayloads;

/** Every kind, in a fixed order (for exhaustive tables and validation of outside input). */
export const actionKinds = [
  'planning-save',
  'planning-release',
  'schedule-save',
  'schedule-delete',
  'schedule-release',
  'schedule-now',
  'capture-mixed',
  'settings',
  'setup',
  'follow-up',
  'capture',
  'undo',
  'rename',
  'note',
  'remove',
  'put-first',
  'undo-put-first',
  'horizon',
  'record-pass',
  'cross-list',
  'start',
  'cancel',
  'previous',
  'dot',
  'skip',
  'resume',
  'pause',
  'cross',
  'advance',
] as const satisfies readonly ActionKind[];

// Fails to compile when a kind is added to ActionPayloads but not to actionKinds.
type MissingKinds = Exclude<ActionKind, (typeof actionKinds)[number]>;
const allKindsListed: MissingKinds extends never ? true : never = true;
void allKindsListed;

export function isActionKind(kind: unknown): kind is ActionKind {
  return typeof kind === 'string' && (actionKinds as readonly string[]).includes(kind);
}

export type WorkspaceAction = { [K in ActionKind]: { kind: K } & ActionPayloads[K] }[ActionKind];
export type ActionOf<K extends ActionKind> = Extract<WorkspaceAction, { kind: K }>;

/** Fields every mutation carries. */
export interface MutationEnvelope {
  /** Fresh UUID per action; also the id of an undo batch the mutation creates. */
  mutationId: string;
  /** The local document's revision when the action was prepared. */
  revision: number;
  /** When the action happened: the only time the reducer stamps with. */
  occurredAt: string;
}

/** Titles and drafts become `tasks`; the kinds that add tasks drop them. */
type Stamped<P> = Omit<P, 'titles' | 'drafts'> & { tasks: NewTaskEntry[] };

/** Payload of each kind once `prepareMutation` has stamped it. */
export interface MutationPayloads {
  'planning-save': ActionPayloads['planning-save'];
  'planning-release': ActionPayloads['planning-release'];
  'schedule-save': ActionPayloads['schedule-save'];
  'schedule-delete': ActionPayloads['schedule-delete'];
  'schedule-release': ActionPayloads['schedule-release'];
  'schedule-now': ActionPayloads['schedule-now'];
  'capture-mixed': ActionPayloads['capture-mixed'];
  settings: ActionPayloads['settings'];
  setup: Stamped<ActionPayloads['setup']>;
  'follow-up': Stamped<ActionPayloads['follow-up']>;
  capture: Stamped<ActionPayloads['capture']>;
  undo: ActionPayloads['undo'];
  // Keeps titles: the new title travels in it.
  rename: ActionPayloads['rename'];
  note: ActionPayloads['note'];
  remove: ActionPayloads['remove'];
  'put-first': ActionPayloads['put-first'];
  'undo-put-first': ActionPayloads['undo-put-first'];
  horizon: ActionPayloads['horizon'];
  'record-pass': ActionPayloads['record-pass'];
  'cross-list': ActionPayloads['cross-list'] & { completionId: string };
  start: {
    passId: string;
    focusSettings: FocusSettingsInput;
    autoSelectFirstTask: boolean;
    sharedPass?: boolean;
    candidateIds?: string[];
  };
  cancel: ActionPayloads['cancel'];
  previous: ActionPayloads['previous'];
  dot: ActionPayloads['dot'];
  skip: ActionPayloads['skip'];
  resume: ActionPayloads['resume'];
  pause: ActionPayloads['pause'];
  cross: ActionPayloads['cross'] & { completionId: string };
  advance: Stamped<ActionPayloads['advance']> & { attemptId?: string };
}

export type Mutation = {
  [K in ActionKind]: MutationEnvelope & { kind: K } & MutationPayloads[K];
}[ActionKind];
export type MutationOf<K extends ActionKind> = Extract<Mutation, { kind: K }>;

/** Kinds that check and raise the version of a shared pass. pause and resume are not among them. */
export const versionedPassKinds = ['dot', 'skip', 'previous', 'cross', 'advance', 'cancel'] as const;
export type VersionedPassKind = (typeof versionedPassKinds)[number];

export function isVersionedPassKind(kind: string): kind is VersionedPassKind {
  return (versionedPassKinds as readonly string[]).includes(kind);
}

/** The kinds that add tasks (and so carry `tasks` in their mutation). */
export const taskAddingKinds = ['setup', 'capture', 'follow-up', 'advance'] as const;

/** A guest document always accepts full focus settings; an account document only when the service says so. */
export function focusMethodsSupported(document: Pick<WorkspaceDocument, 'accountId' | 'features'>): boolean {
  return !document.accountId || (document.features ?? []).includes('focus-methods');
}
