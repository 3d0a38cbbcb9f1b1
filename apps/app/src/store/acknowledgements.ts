// What a push run writes once the service has accepted an entry: the entry off the queue, the
// reply into the confirmed copy, and the next entry's request as it went out. A drain writes these
// behind its uploads (`AcknowledgementLane`), several to a transaction, so the next upload never
// waits for the page's database.
import Dexie from 'dexie';
import type { WorkspaceDocument } from '@/domain';
import { BASES_TABLE } from './baseRecords';
import { offlineDb } from './db';
import { applyChangeBatches, isChangesResponse, type ChangesResponse } from './syncDocuments';
import { scopeCurrent, type SyncScope } from './syncState';
import { accountRowId, type OutboxEntry, type WorkspaceRow } from './types';

export type ActionReply = WorkspaceDocument | ChangesResponse;

/** What a push run has done so far, and what it knows of the queue and the confirmed copy. */
export interface RunProgress {
  /** When the last entry was acknowledged; the run's end writes it on the row. */
  acknowledgedAt?: string;
  /** Whether an acknowledgement has been written. */
  progressed: boolean;
  /** The queue after the entry out, oldest first, as the transaction that took that entry read it. */
  ahead: OutboxEntry[];
  /** The confirmed copy with every reply so far folded in: what the next request is made against. */
  base?: WorkspaceDocument;
}

const confirmedCopies = () => offlineDb.table<{ id: string; document: WorkspaceDocument }, string>(BASES_TABLE);

/** Runs `work` on the account row in one transaction, only while the run is still current. */
export function onCurrentRow<T>(scope: SyncScope, work: (row: WorkspaceRow) => Promise<T>): Promise<T | undefined> {
  return offlineDb.transaction('rw', offlineDb.workspaces, offlineDb.outbox, confirmedCopies(), async () => {
    const row = await offlineDb.workspaces.get(accountRowId(scope.account));
    if (!row || row.locked || !scopeCurrent(scope)) return undefined;
    return work(row);
  });
}

/** The confirmed copy with an accepted entry's reply folded in; throws on a reply it cannot take. */
export function foldReply(base: WorkspaceDocument, reply: ActionReply): WorkspaceDocument {
  if (isChangesResponse(reply)) return reply.revision > base.revision ? applyChangeBatches(base, reply) : base;
  return reply.revision >= base.revision ? reply : base;
}

/**
 * The entry as it goes out. Its request is frozen on first send, against the confirmed copy of
 * that moment, and keeps its body and endpoint until acknowledged, so a resend after a lost
 * reply is the same request and the service recognises its mutation id.
 */
export function sendingForm(entry: OutboxEntry, base: WorkspaceDocument, account: string): OutboxEntry {
  const sending: OutboxEntry = { ...entry, state: 'sending' };
  if (entry.request === null || entry.request === undefined) {
    sending.request = { ...entry.action, accountId: account, revision: base.revision };
    if (base.incrementalSyncVersion === 1 && !!base.syncCursor) sending.protocol = 'incremental';
    else delete sending.protocol;
  }
  return sending;
}

/**
 * Writes the confirmed copy after acknowledgements, inside the caller's transaction. Only the
 * confirmed copy is written (the page reads rows without it, so no view reads again), unless the
 * row shows an upload failure, which is over with this acknowledgement, not at the run's end.
 * The time of the last acknowledgement goes on the row with the rebuild at the run's end.
 */
export async function recordAcknowledged(row: WorkspaceRow, base: WorkspaceDocument, run: RunProgress): Promise<void> {
  run.acknowledgedAt = new Date().toISOString();
  if (row.uploadError !== undefined) {
    delete row.uploadError;
    row.lastSuccessfulSyncAt = run.acknowledgedAt;
    row.base = base;
    await offlineDb.workspaces.put(row);
  } else if (base !== row.base) {
    row.base = base;
    await confirmedCopies().put({ id: row.id, document: base });
  }
}

/** An accepted entry, its reply, and the entry sent after it (frozen as it went out), if one was. */
export interface Accepted {
  entry: OutboxEntry;
  reply: ActionReply;
  next?: OutboxEntry;
}

/** A write that could not take an accepted entry, and why. */
export interface LaneFailure {
  entry: OutboxEntry;
  error: unknown;
}

/** How the lane's writes ended: all written, overtaken (nothing written after that), or failed. */
export type LaneEnd = { ended: 'written' } | { ended: 'overtaken' } | { ended: 'failed'; failure: LaneFailure };

/**
 * The acknowledgements of a drain, written behind its uploads: one transaction at a time, each
 * taking everything accepted since the last one began. Until an entry's acknowledgement commits
 * it stays queued, "sending" with its request or still pending; after a crash it goes again and
 * the service recognises its mutation id, so nothing is lost or applied twice.
 */
export class AcknowledgementLane {
  private waiting: Accepted[] = [];
  private writing: Promise<void> | undefined;
  private end: LaneEnd = { ended: 'written' };
  /** What runs in the transaction that writes the last acknowledgement added (see `finishWith`). */
  private closing: ((row: WorkspaceRow) => Promise<void>) | undefined;

  /** `alongside` runs in each of the lane's transactions, after its writes. */
  constructor(
    private readonly scope: SyncScope,
    private readonly run: RunProgress,
    private readonly alongside: (row: WorkspaceRow) => Promise<void> = async () => undefined,
  ) {}

  /** Acknowledgements not yet committed. */
  get unwritten(): number {
    return this.waiting.length;
  }

  /** Whether a write was overtaken or failed: nothing more may be sent on the lane's word. */
  get halted(): boolean {
    return this.end.ended !== 'written';
  }

  add(accepted: Accepted): void {
    this.waiting.push(accepted);
    this.start();
  }

  /** Waits until everything added is written, or the lane halted; never fails. */
  async finish(): Promise<LaneEnd> {
    while (this.writing) await this.writing;
    return this.end;
  }

  /**
   * Adds the last acknowledgement before the sender stops to wait, and runs `then` after it in
   * the transaction that writes it, once every write before has committed: the sender's read of
   * what goes next costs no transaction of its own. `then` does not run when the lane halts first.
   */
  finishWith(accepted: Accepted, then: (row: WorkspaceRow) => Promise<void>): Promise<LaneEnd> {
    this.closing = then;
    this.add(accepted);
    return this.finish();
  }

  private start(): void {
    if (this.writing || this.halted || this.waiting.length === 0) return;
    this.writing = Dexie.ignoreTransaction(() => this.write())
      .then(
        (consumed) => void this.waiting.splice(0, consumed),
        (error: unknown) => {
          this.end = { ended: 'failed', failure: { entry: this.waiting[0]!.entry, error } };
        },
      )
      .then(() => {
        this.writing = undefined;
        this.start();
      });
  }

  /** One transaction; answers how many of the waiting acknowledgements it took. */
  private async write(): Promise<number> {
    const written = await onCurrentRow(this.scope, async (row) => {
      // Everything accepted while the transaction waited to start goes in it.
      const batch = this.waiting.slice();
      // A reply that cannot be folded in fails the run at its entry; the ones before it are kept.
      let base = row.base;
      const taken: Accepted[] = [];
      let failure: LaneFailure | undefined;
      for (const accepted of batch) {
        try {
          base = foldReply(base, accepted.reply);
        } catch (error) {
          failure = { entry: accepted.entry, error };
          break;
        }
        taken.push(accepted);
      }
      if (taken.length > 0) {
        const acknowledged = new Set(taken.map((accepted) => accepted.entry.id));
        await offlineDb.outbox.bulkDelete([...acknowledged]);
        for (const { next } of taken) {
          if (!next || acknowledged.has(next.id)) continue;
          // The entry out is frozen as it was sent; one taken off meanwhile is not written back.
          const stored = await offlineDb.outbox.get(next.id);
          if (!stored) continue;
          const frozen: OutboxEntry = { ...stored, state: 'sending', request: next.request };
          if (next.protocol) frozen.protocol = next.protocol;
          else delete frozen.protocol;
          await offlineDb.outbox.put(frozen);
        }
        await recordAcknowledged(row, base, this.run);
        await this.alongside(row);
      }
      // Nothing is added once the sender waits: a batch as long as the queue of waiting ones is the last.
      const closing = this.closing;
      if (closing && !failure && taken.length === this.waiting.length) {
        this.closing = undefined;
        await closing(row);
      }
      return { taken: taken.length, failure };
    });
    if (!written) {
      this.end = { ended: 'overtaken' };
      return 0;
    }
    if (written.taken > 0) this.run.progressed = true;
    if (written.failure) this.end = { ended: 'failed', failure: written.failure };
    return written.taken;
  }
}
