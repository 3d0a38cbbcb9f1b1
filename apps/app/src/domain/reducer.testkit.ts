// Fixtures and a harness for reducer tests: fixed ids, frozen documents, and a
// helper that prepares and applies one action at a given time.
import type { WorkspaceAction, Mutation } from './actions';
import { applyMutation, prepareMutation } from './reducer';
import { newWorkspaceDocument } from './policies';
import { DomainError, type Attempt, type Task, type WorkspaceDocument } from './records';

/** Freezes the value and everything in it, so any change of a fixture throws. */
export function deepFreeze<T>(value: T): T {
  if (value && typeof value === 'object' && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const key of Object.keys(value)) deepFreeze((value as Record<string, unknown>)[key]);
  }
  return value;
}

/** A small seeded generator of numbers in [0, 1), so a failing random sequence can be replayed. */
export function mulberry32(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** Ids of the form 00000000-0000-4000-8000-00000000000n, in order. */
export function idSource(prefix = '00000000-0000-4000-8000-'): () => string {
  let n = 0;
  return () => `${prefix}${String(++n).padStart(12, '0')}`;
}

export function task(id: string, title: string, position: number, extra: Partial<Task> = {}): Task {
  return {
    id,
    title,
    completed: false,
    createdAt: '2026-03-01T08:00:00.000Z',
    firstWritten: '2026-03-01T08:00:00.000Z',
    continuationOf: null,
    followUpOf: null,
    position,
    attempts: [],
    ...extra,
  };
}

export function done(id: string, at: string, title: string, passId: string | null = null): Attempt {
  return { id, at, passId, outcome: 'done', title };
}

/** A crossed-off task: its last attempt is "done". */
export function crossed(
  id: string,
  title: string,
  position: number,
  attemptId: string,
  at: string,
  extra: Partial<Task> = {},
): Task {
  return task(id, title, position, { completed: true, attempts: [done(attemptId, at, title)], ...extra });
}

/** A configured workspace in UTC with the given tasks, frozen. */
export function workspace(tasks: Task[], extra: Partial<WorkspaceDocument> = {}): WorkspaceDocument {
  return deepFreeze({ ...newWorkspaceDocument('UTC'), configured: true, tasks, ...extra });
}

export interface RunOptions {
  replaying?: boolean;
  /** Wall clock for the week scores; the action's time when not given. */
  clock?: string;
  mutationId?: string;
}

/**
 * Prepares and applies actions at given times with deterministic ids. Every
 * document it returns is frozen, so a later step that changed its input throws.
 */
export class Harness {
  private readonly nextId = idSource();
  private mutations = 0;

  prepare(doc: WorkspaceDocument, action: WorkspaceAction, at: string, mutationId?: string): Mutation {
    const id = mutationId ?? `mutation-${++this.mutations}`;
    return deepFreeze(prepareMutation(doc, deepFreeze(action), id, at, this.nextId));
  }

  apply(doc: WorkspaceDocument, mutation: Mutation, options: RunOptions = {}): WorkspaceDocument {
    const clock = options.clock ?? mutation.occurredAt;
    return deepFreeze(applyMutation(doc, mutation, options.replaying ?? false, clock));
  }

  /** Prepares and applies one action at `at`. */
  run(doc: WorkspaceDocument, action: WorkspaceAction, at: string, options: RunOptions = {}): WorkspaceDocument {
    return this.apply(doc, this.prepare(doc, action, at, options.mutationId), options);
  }
}

/**
 * The message of the DomainError `fn` throws. Anything else (no throw, or a
 * programming fault such as a write to a frozen input) fails the test.
 */
export function refusal(fn: () => unknown): string {
  try {
    fn();
  } catch (error) {
    if (error instanceof DomainError) return error.message;
    throw error;
  }
  throw new Error('expected a refusal, but it succeeded');
}
