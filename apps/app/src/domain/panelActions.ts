// Records that cross the bridge between the mini-focus panel and the main window: the panel's
// focus action, the main window's answer to a relayed request, and which reducer action each
// focus-action kind stands for.
import type { WorkspaceAction } from './actions';
import { activeTaskId } from './pass';
import { DomainError, findTask, type PassPhase, type WorkspaceDocument } from './records';

export const focusActionKinds = ['cross', 'pause', 'resume', 'advance'] as const;
export type FocusActionKind = (typeof focusActionKinds)[number];

/** What the mini-focus panel asks the main window to do with the focused task. */
export interface FocusAction {
  workspaceId: string;
  passId: string;
  taskId: string;
  kind: FocusActionKind;
  /** With advance: true for More to do, false for Done. Absent with pause and resume. */
  continueLater?: boolean;
}

/** A focus action as the shell relays it to the main window, with the pending reply's id. */
export interface RelayedFocusAction extends FocusAction {
  id: string;
}

/** The main window's answer to a relayed request: no error (absent or null) means success. */
export interface ResultMessage {
  id: string;
  error?: string | null;
}

/** What the pass must look like for a focus action to apply. */
export interface FocusGuard {
  passId: string;
  taskId: string;
  phase: Extract<PassPhase, 'focus' | 'crossed'>;
}

export const INVALID_FOCUS_ACTION = 'Invalid focus action';
export const INVALID_RESULT_MESSAGE = 'Invalid result message';
export const FOCUS_GUARD_FAILED = 'The focused task changed. Review it and try again.';
export const TASK_CHANGED_REVIEW = 'The task changed. Open Quorvanel to review it.';

const MAX_ID_BYTES = 200;
const encoder = new TextEncoder();

/** Identifiers are limited in UTF-8 bytes, as the shell counts them. */
export function utf8ByteLength(text: string): number {
  return encoder.encode(text).length;
}

function isIdentifier(value: unknown): value is string {
  if (typeof value !== 'string') return false;
  const bytes = utf8ByteLength(value);
  return bytes >= 1 && bytes <= MAX_ID_BYTES;
}

export function isFocusActionKind(value: unknown): value is FocusActionKind {
  return typeof value === 'string' && (focusActionKinds as readonly string[]).includes(value);
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * Reads a focus action from outside input. Undeclared members are ignored and a null
 * continueLater counts as absent; anything else malformed is refused with "Invalid focus action".
 */
export function parseFocusAction(value: unknown): FocusAction {
  if (!isRecord(value)) throw new DomainError(INVALID_FOCUS_ACTION);
  const { workspaceId, passId, taskId, kind, continueLater } = value;
  if (!isIdentifier(workspaceId) || !isIdentifier(passId) || !isIdentifier(taskId) || !isFocusActionKind(kind)) {
    throw new DomainError(INVALID_FOCUS_ACTION);
  }
  if (continueLater !== undefined && continueLater !== null && typeof continueLater !== 'boolean') {
    throw new DomainError(INVALID_FOCUS_ACTION);
  }
  const action: FocusAction = { workspaceId, passId, taskId, kind };
  if (typeof continueLater === 'boolean') action.continueLater = continueLater;
  return action;
}

/** Reads the relayed form; its id must be a text like a result's. */
export function parseRelayedFocusAction(value: unknown): RelayedFocusAction {
  const action = parseFocusAction(value);
  const id = (value as Record<string, unknown>).id;
  if (typeof id !== 'string' || id.length === 0) throw new DomainError(INVALID_FOCUS_ACTION);
  return { ...action, id };
}

/** The JSON form: the four texts, and continueLater only when the record has it. */
export function serializeFocusAction(action: FocusAction): Record<string, string | boolean> {
  const out: Record<string, string | boolean> = {
    workspaceId: action.workspaceId,
    passId: action.passId,
    taskId: action.taskId,
    kind: action.kind,
  };
  if (action.continueLater !== undefined) out.continueLater = action.continueLater;
  return out;
}

/** Reads a result: id must be a text; error, when present and not null, must be a text. */
export function parseResultMessage(value: unknown): ResultMessage {
  if (!isRecord(value) || typeof value.id !== 'string') throw new DomainError(INVALID_RESULT_MESSAGE);
  const { id, error } = value;
  if (error === undefined) return { id };
  if (error !== null && typeof error !== 'string') throw new DomainError(INVALID_RESULT_MESSAGE);
  return { id, error };
}

/** {id} on success, {id, error} otherwise. */
export function resultMessage(id: string, error?: string | null): ResultMessage {
  return error === undefined || error === null ? { id } : { id, error };
}

export function isSuccessfulResult(result: ResultMessage): boolean {
  return result.error === undefined || result.error === null;
}

/**
 * The reducer action a focus action stands for and the guard it runs under. More to do from the
 * panel continues the task under its unchanged title and never adds follow-ups.
 */
export function focusActionToRun(
  document: WorkspaceDocument,
  action: FocusAction,
): { action: WorkspaceAction; guard: FocusGuard } {
  const { passId, taskId } = action;
  switch (action.kind) {
    case 'cross':
      return { action: { kind: 'cross', taskId }, guard: { passId, taskId, phase: 'focus' } };
    case 'pause':
      return { action: { kind: 'pause', taskId }, guard: { passId, taskId, phase: 'focus' } };
    case 'resume':
      return { action: { kind: 'resume', taskId }, guard: { passId, taskId, phase: 'focus' } };
    case 'advance': {
      const guard: FocusGuard = { passId, taskId, phase: 'crossed' };
      if (action.continueLater !== true) return { action: { kind: 'advance', taskId, titles: [] }, guard };
      const task = findTask(document, taskId);
      if (!task) throw new DomainError(TASK_CHANGED_REVIEW);
      return { action: { kind: 'advance', taskId, titles: [], continueTitle: task.title }, guard };
    }
    default: {
      // Outside input typed as FocusAction may still carry another kind ("next" among them).
      const never: never = action.kind;
      void never;
      throw new DomainError(INVALID_FOCUS_ACTION);
    }
  }
}

/** Refuses unless the pass is the guarded one, in the guarded phase, with the guarded task active. */
export function checkFocusGuard(document: WorkspaceDocument, guard: FocusGuard): void {
  const pass = document.pass;
  if (!pass || pass.id !== guard.passId || pass.phase !== guard.phase || activeTaskId(pass) !== guard.taskId) {
    throw new DomainError(FOCUS_GUARD_FAILED);
  }
}
