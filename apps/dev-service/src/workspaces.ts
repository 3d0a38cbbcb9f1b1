// One account's workspace on the service: the current document, the change log
// that the incremental protocol pages through, and the mutation ids already
// applied (a repeated one is acknowledged, never applied twice).
import { diffDocuments, type ChangeBatch } from './changes';
import {
  applyMutation,
  emptyWorkspaceDocument,
  isDomainError,
  prepareMutation,
  recomputeWeekScores,
  staleSharedPassMessage,
  type Mutation,
  type WorkspaceAction,
  type WorkspaceDocument,
} from './domain';
import { Refusal } from './http';
import { uuid } from './random';

export type SyncProtocol = 'incremental' | 'full';

export interface WorkspaceOptions {
  protocol: SyncProtocol;
  features: string[];
  /** Set on account documents so that new passes are shared between devices. */
  focusSyncVersion?: number;
  /** Batches per page of the changes endpoint. */
  pageSize: number;
  now: () => number;
}

import type { ChangesResponse } from '@quorvanel/app/api/contract';

export type { ChangesResponse };

const MARKERS = ['syncCursor', 'syncToken', 'incrementalSyncVersion'] as const;

const SHARED_PASS_KINDS = new Set([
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

/** A step of a pass shared between devices: the client recovers such a step's effects on FOCUS_CONFLICT. */
function isSharedPassStep(mutation: Mutation): boolean {
  const loose = mutation as { sharedPass?: unknown; expectedPassVersion?: unknown };
  return (loose.sharedPass === true || loose.expectedPassVersion != null) && SHARED_PASS_KINDS.has(mutation.kind);
}

function stripMarkers(document: WorkspaceDocument): WorkspaceDocument {
  const copy = structuredClone(document) as unknown as Record<string, unknown>;
  for (const marker of MARKERS) delete copy[marker];
  return copy as unknown as WorkspaceDocument;
}

export class AccountWorkspace {
  private document: WorkspaceDocument;
  private log: ChangeBatch[] = [];
  /** The log holds every batch above this revision. */
  private logStart = 0;
  /** Raised by a cursor reset: every cursor of an earlier epoch is refused. */
  private epoch = 1;
  private readonly applied = new Set<string>();

  constructor(
    readonly accountId: string,
    private readonly options: WorkspaceOptions,
  ) {
    this.document = { ...emptyWorkspaceDocument('UTC'), accountId };
  }

  get revision(): number {
    return this.document.revision;
  }

  /** A copy of the stored document, without protocol markers, with week scores of the current week. */
  current(): WorkspaceDocument {
    this.refreshScores();
    return structuredClone(this.document);
  }

  /** The week moves on without any action: scores are counted against the clock when answered. */
  private refreshScores(): { weekScore: number; previousWeekScore: number } {
    return recomputeWeekScores(this.document, new Date(this.options.now()).toISOString());
  }

  cursorFor(revision: number): string {
    return `c${this.epoch}.${revision}`;
  }

  tokenFor(revision: number): string {
    return `t${this.epoch}.${revision}`;
  }

  /** The document as GET /api/workspace answers it, with the markers of the protocol in use. */
  served(): WorkspaceDocument {
    const doc = this.current() as WorkspaceDocument & Record<string, unknown>;
    doc.features = [...this.options.features];
    if (this.options.focusSyncVersion) doc.focusSyncVersion = this.options.focusSyncVersion;
    if (this.options.protocol === 'incremental') {
      doc.incrementalSyncVersion = 1;
      doc.syncCursor = this.cursorFor(doc.revision);
    } else {
      doc.syncToken = this.tokenFor(doc.revision);
    }
    return doc;
  }

  isCurrentToken(token: string): boolean {
    return token === this.tokenFor(this.document.revision);
  }

  /** The revision a cursor stands for, or a CURSOR_RESET refusal when it cannot be served. */
  private cursorRevision(cursor: string | null): number {
    const match = cursor === null ? null : /^c(\d+)\.(\d+)$/.exec(cursor);
    const revision = match ? Number(match[2]) : NaN;
    if (!match || Number(match[1]) !== this.epoch || revision < this.logStart || revision > this.revision) {
      throw new Refusal(409, 'The sync position is no longer valid. Download the workspace again.', 'CURSOR_RESET');
    }
    return revision;
  }

  private changesAfter(revision: number, limit: number): ChangesResponse | undefined {
    const pending = this.log.filter((batch) => batch.revision > revision);
    if (pending.length === 0) return undefined;
    const page = pending.slice(0, limit);
    const last = page[page.length - 1]!.revision;
    return {
      accountId: this.accountId,
      revision: last,
      cursor: this.cursorFor(last),
      hasMore: pending.length > page.length,
      batches: structuredClone(page),
      ...this.refreshScores(),
      features: [...this.options.features],
    };
  }

  /** One page of changes after the cursor, or nothing when there are none. */
  changes(cursor: string | null): ChangesResponse | undefined {
    return this.changesAfter(this.cursorRevision(cursor), this.options.pageSize);
  }

  /** Every change after a revision, as the incremental action endpoint acknowledges. */
  private acknowledgement(revision: number): ChangesResponse {
    const changes = this.changesAfter(revision, Number.POSITIVE_INFINITY);
    if (changes) return changes;
    return {
      accountId: this.accountId,
      revision: this.revision,
      cursor: this.cursorFor(this.revision),
      hasMore: false,
      batches: [],
      ...this.refreshScores(),
      features: [...this.options.features],
    };
  }

  /**
   * Applies a client's action request. The full-document endpoint takes only
   * requests made against the current revision; the incremental one also takes
   * older ones, applied on top of what happened since and answered with those
   * changes.
   */
  receive(request: Record<string, unknown>, endpoint: SyncProtocol): WorkspaceDocument | ChangesResponse {
    const { mutationId, revision, kind } = request;
    if (
      typeof mutationId !== 'string' ||
      mutationId === '' ||
      typeof kind !== 'string' ||
      !Number.isInteger(revision)
    ) {
      throw new Refusal(400, 'The action is not valid.', 'INVALID_ACTION');
    }
    const base = revision as number;
    const answer = () => (endpoint === 'incremental' ? this.acknowledgement(base) : this.served());
    if (this.applied.has(mutationId)) {
      if (endpoint === 'incremental' && base < this.logStart) throw this.revisionConflict();
      return answer();
    }
    if (base > this.revision || base < 0) throw this.revisionConflict();
    if (endpoint === 'full' && base !== this.revision) throw this.revisionConflict();
    if (endpoint === 'incremental' && base < this.logStart) throw this.revisionConflict();

    const mutation = { ...request } as Record<string, unknown>;
    delete mutation.accountId;
    this.commit(mutation as unknown as Mutation, base < this.revision);
    return answer();
  }

  /** Another device's edit, stamped and applied here. */
  applyAction(action: WorkspaceAction, occurredAt = new Date(this.options.now()).toISOString()): Mutation {
    const mutation = prepareMutation(this.document, action, uuid(), occurredAt, uuid);
    this.commit(mutation, false);
    return mutation;
  }

  /** Replaces the stored document (keeps the revision moving forward). */
  replaceDocument(document: WorkspaceDocument): void {
    const next = stripMarkers({ ...document, accountId: this.accountId, revision: this.revision + 1 });
    this.log.push({ revision: next.revision, changes: diffDocuments(this.document, next) });
    this.document = next;
  }

  /** Forgets the change log: earlier cursors are refused with CURSOR_RESET. */
  resetCursors(): void {
    this.epoch += 1;
    this.log = [];
    this.logStart = this.revision;
  }

  wasApplied(mutationId: string): boolean {
    return this.applied.has(mutationId);
  }

  private commit(mutation: Mutation, replaying: boolean): void {
    let next: WorkspaceDocument;
    try {
      next = applyMutation(this.document, mutation, replaying, new Date(this.options.now()).toISOString());
    } catch (error) {
      if (!isDomainError(error)) throw error;
      // Any refused step of a shared pass means another device moved the pass first.
      if (error.message === staleSharedPassMessage || isSharedPassStep(mutation)) {
        throw new Refusal(409, error.message, 'FOCUS_CONFLICT');
      }
      throw new Refusal(409, error.message, 'MUTATION_CONFLICT');
    }
    next = stripMarkers({ ...next, accountId: this.accountId, revision: this.revision + 1 });
    this.log.push({ revision: next.revision, changes: diffDocuments(this.document, next) });
    this.document = next;
    this.applied.add(mutation.mutationId);
  }

  private revisionConflict(): Refusal {
    return new Refusal(409, 'The workspace changed on another device. Try again.', 'REVISION_CONFLICT');
  }
}
