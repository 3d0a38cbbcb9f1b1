// What the service is told of each applied mutation, and how queued mutations replay over a
// newer copy. The service knows no device-only focus step: a pass kept on this device reaches it
// as a record-pass, and its crossings-off and follow-ups as plain list kinds.
import { isVersionedPassKind, type Mutation, type MutationOf } from './actions';
import type { IsoTime, Pass, PassHistoryEntry, WorkspaceDocument } from './records';
import { replayStep, type IdSource } from './reducer';

/** A record-pass built from a pass kept on the device. */
export interface RecordPassAction {
  kind: 'record-pass';
  mutationId: string;
  revision: number;
  occurredAt: string;
  passHistory: PassHistoryEntry;
  [field: string]: unknown;
}

/** What the outbox sends: a stamped mutation or a reduced form of one, plus the row's account. */
export type ServerAction = (Mutation | RecordPassAction) & { accountId?: string };

/** The steps of a shared pass the service checks against its own copy of the pass. */
const sharedPassKinds: ReadonlySet<string> = new Set([
  'start',
  'dot',
  'skip',
  'previous',
  'cross',
  'advance',
  'cancel',
  'pause',
  'resume',
]);
/** Choosing and timer steps of a pass kept on the device: the service never hears of them. */
const deviceOnlyKinds: ReadonlySet<string> = new Set(['dot', 'skip', 'previous', 'pause', 'resume']);

/** The stamping marks every step of a shared pass: the start by sharedPass, the others by a version. */
function isMarkedShared(action: ServerAction): boolean {
  const marks = action as { sharedPass?: unknown; expectedPassVersion?: unknown };
  return marks.sharedPass === true || (marks.expectedPassVersion !== undefined && marks.expectedPassVersion !== null);
}

/** A step of a shared pass: refused by the service as a whole when the pass moved on elsewhere. */
export function isSharedPassAction(action: ServerAction): boolean {
  return isMarkedShared(action) && sharedPassKinds.has(action.kind);
}

/** The id of the pass a queued step belongs to, when it names one. */
export function passIdOf(action: ServerAction): string | undefined {
  const passId = (action as { passId?: unknown }).passId;
  return typeof passId === 'string' ? passId : undefined;
}

/** A capture that carries what an advance added and continued, as the list sees it. */
function captureOfAdvance(
  advance: MutationOf<'advance'>,
  envelope: { mutationId: string; revision: number; occurredAt: string },
): MutationOf<'capture'> | undefined {
  const tasks = advance.tasks ?? [];
  const continuing = typeof advance.continueTitle === 'string';
  if (tasks.length === 0 && !continuing) return undefined;
  const capture: MutationOf<'capture'> = { ...envelope, kind: 'capture', tasks: structuredClone(tasks) };
  if (continuing) {
    capture.taskId = advance.taskId;
    if (advance.attemptId !== undefined) capture.attemptId = advance.attemptId;
    capture.continueTitle = advance.continueTitle;
  }
  return capture;
}

/**
 * The part of a shared-pass step that must survive when the pass itself is lost: a crossing-off
 * as a cross-list, an advance's new and continued tasks as a capture. Other kinds have none.
 */
export function effectOfAction(action: ServerAction, mutationId: string): Mutation | undefined {
  const envelope = { mutationId, revision: action.revision, occurredAt: action.occurredAt };
  if (action.kind === 'cross') {
    const cross = action as MutationOf<'cross'>;
    return { kind: 'cross-list', ...envelope, taskId: cross.taskId, completionId: cross.completionId };
  }
  if (action.kind === 'advance') return captureOfAdvance(action as MutationOf<'advance'>, envelope);
  return undefined;
}

function historyEntry(doc: WorkspaceDocument, passId: string | undefined): PassHistoryEntry | undefined {
  return passId === undefined ? undefined : doc.passHistory.find((entry) => entry.id === passId);
}

/** The start or end of a device pass, told as a record-pass in the mutation's place. */
function recordPassOf(mutation: Mutation, entry: PassHistoryEntry): RecordPassAction {
  return { ...mutation, kind: 'record-pass', passHistory: structuredClone(entry) };
}

/**
 * What the service must be told of one mutation applied to `before`, giving `after`. A step of a
 * shared pass goes as it is; a pass kept on the device is told by its start and end (record-pass)
 * and the list changes it made; a finished device pass adds a record-pass with an id of `newId`.
 */
export function toServerActions(
  before: WorkspaceDocument,
  after: WorkspaceDocument,
  mutation: Mutation,
  newId: IdSource,
): ServerAction[] {
  const sharedBefore = before.pass !== null && before.pass?.version !== undefined;
  const out: ServerAction[] = [];
  const marked = (mutation as { sharedPass?: unknown }).sharedPass === true;
  if (marked || (sharedBefore && (isVersionedPassKind(mutation.kind) || deviceOnlyTimerKind(mutation)))) {
    out.push(mutation);
  } else {
    switch (mutation.kind) {
      case 'cancel': {
        const entry = historyEntry(after, before.pass?.id);
        if (entry) out.push(recordPassOf(mutation, entry));
        break;
      }
      case 'start': {
        const entry = historyEntry(after, mutation.passId);
        if (entry) out.push(recordPassOf(mutation, entry));
        break;
      }
      case 'cross':
        out.push({ ...mutation, kind: 'cross-list' });
        break;
      case 'advance': {
        const capture = captureOfAdvance(mutation, mutation);
        if (capture) out.push({ ...mutation, ...capture });
        break;
      }
      default:
        if (!deviceOnlyKinds.has(mutation.kind)) out.push(mutation);
    }
  }
  const pass = after.pass;
  if (pass && pass.version === undefined && pass.phase === 'done' && before.pass?.phase !== 'done') {
    const entry = historyEntry(after, pass.id);
    if (entry) {
      out.push({
        kind: 'record-pass',
        mutationId: newId(),
        revision: mutation.revision,
        occurredAt: mutation.occurredAt,
        passHistory: structuredClone(entry),
      });
    }
  }
  return out;
}

function deviceOnlyTimerKind(mutation: Mutation): boolean {
  return mutation.kind === 'pause' || mutation.kind === 'resume';
}

/** What becomes of the guest's pass when the guest's work joins an account. */
export interface GuestPassHandover {
  /** The guest's pass, to go on in the account as it stands, its timer included. */
  carried: Pass | null;
  /** The guest's pass ending at the join, when the account's own pass stands in its place. */
  ended: RecordPassAction | null;
}

const underWay = (pass: Pass | null | undefined): pass is Pass => pass != null && pass.phase !== 'done';

/**
 * The account's own pass under way stands; otherwise the guest's pass under way goes on in the
 * account. A guest pass that gives way ends at `now`, told as a record-pass with the id
 * `mutationId`, so the service does not keep it open for ever.
 */
export function guestPassHandover(
  account: WorkspaceDocument,
  guest: WorkspaceDocument,
  now: IsoTime,
  mutationId: string,
): GuestPassHandover {
  const pass = guest.pass;
  if (!underWay(pass)) return { carried: null, ended: null };
  if (!underWay(account.pass)) return { carried: structuredClone(pass), ended: null };
  const entry = historyEntry(guest, pass.id);
  if (!entry) return { carried: null, ended: null };
  return {
    carried: null,
    ended: {
      kind: 'record-pass',
      mutationId,
      revision: account.revision,
      occurredAt: now,
      passHistory: { ...structuredClone(entry), finishedAt: now },
    },
  };
}

/** One queued action and whether its pass is already being recovered (it then replays as its effect). */
export interface QueuedReplay {
  action: ServerAction;
  recovering: boolean;
}

/**
 * Replays a queue over a document without counting week scores. A queued step of a shared pass
 * that no longer applies puts its pass under recovery: it and every later step of that pass
 * replay as their effect only. Any other action that no longer applies is dropped, and so is an
 * effect that no longer applies; the rest of the queue still replays.
 */
export function replayQueue(document: WorkspaceDocument, queue: readonly QueuedReplay[]): WorkspaceDocument {
  let current = document;
  const underRecovery = new Set<string>();
  const replayEffect = (action: ServerAction) => {
    const effect = effectOfAction(action, action.mutationId);
    if (!effect) return;
    try {
      current = replayStep(current, effect);
    } catch {
      // An effect that no longer applies is dropped.
    }
  };
  for (const { action, recovering } of queue) {
    const shared = isMarkedShared(action);
    const passId = passIdOf(action);
    if (recovering) {
      if (passId) underRecovery.add(passId);
      replayEffect(action);
    } else if (shared && passId !== undefined && underRecovery.has(passId)) {
      replayEffect(action);
    } else {
      try {
        current = replayStep(current, action as Mutation);
      } catch {
        if (shared && passId !== undefined) {
          underRecovery.add(passId);
          replayEffect(action);
        }
      }
    }
  }
  return current;
}
