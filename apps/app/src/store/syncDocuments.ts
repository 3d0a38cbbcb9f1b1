// What the service sends back, checked and folded into the server-confirmed copy.
import { ApiError } from '@/api';
import { sortByPosition, type WorkspaceDocument } from '@/domain';
import { settingsFields, syncCollections, type ChangesResponse, type WorkspaceChange } from '@/api/contract';

export type { ChangeBatch, ChangesResponse, WorkspaceChange } from '@/api/contract';
export { syncCollections };

export const ACCOUNT_MISMATCH_MESSAGE = 'Account mismatch';
export const INVALID_REVISION_BATCH = 'Invalid revision batch';
export const UNSUPPORTED_COLLECTION = 'Unsupported workspace collection';
export const INVALID_RECORD_IDENTITY = 'Invalid record identity';
export const ACCOUNT_CHANGED = 'Account changed';
export const SERVER_NEEDS_UPDATE = 'The server needs an update before this workspace can sync';

type Loose = Record<string, unknown>;

const isObject = (value: unknown): value is Loose =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

/** A reply of the incremental protocol carries batches; anything else is a whole document. */
export function isChangesResponse(reply: unknown): reply is ChangesResponse {
  return isObject(reply) && Array.isArray(reply.batches);
}

/** The document, when it is this account's and has the shape this version can sync. */
export function validateWorkspaceDocument(document: unknown, account: string): WorkspaceDocument {
  // Anything that is not a document at all is a service this version cannot read.
  if (!isObject(document)) throw new Error(SERVER_NEEDS_UPDATE);
  if (document.accountId !== account) {
    throw new ApiError({ status: 409, message: ACCOUNT_CHANGED, code: 'ACCOUNT_MISMATCH' });
  }
  if (!Array.isArray(document.completionEvents) || !Array.isArray(document.passHistory)) {
    throw new Error(SERVER_NEEDS_UPDATE);
  }
  return document as unknown as WorkspaceDocument;
}

function identity(collection: string, record: Loose): string {
  return collection === 'horizons' ? `${String(record.period)}:${String(record.key)}` : String(record.id);
}

/** Applies one change to `doc`, a copy of the document whose lists named in `copied` are its own. */
function applyChange(doc: Loose, change: WorkspaceChange, copied: Set<string>): void {
  if (change.collection === 'metadata') {
    if (change.key === 'pass') doc.pass = structuredClone(change.value ?? null);
    if (change.key === 'settings' && isObject(change.value)) {
      for (const field of settingsFields) {
        if (Object.hasOwn(change.value, field)) doc[field] = structuredClone(change.value[field]);
      }
    }
    return;
  }
  if (!(syncCollections as readonly string[]).includes(change.collection)) throw new Error(UNSUPPORTED_COLLECTION);
  const list = listOf(doc, change.collection, copied);
  const at = list.findIndex((record) => isObject(record) && identity(change.collection, record) === change.key);
  if (change.value === null) {
    if (at >= 0) list.splice(at, 1);
    return;
  }
  if (!isObject(change.value) || identity(change.collection, change.value) !== change.key) {
    throw new Error(INVALID_RECORD_IDENTITY);
  }
  const record = structuredClone(change.value);
  if (at >= 0) list[at] = record;
  else list.push(record);
}

/** The document's list of a collection, copied the first time it is changed. */
function listOf(doc: Loose, collection: string, copied: Set<string>): Loose[] {
  if (!copied.has(collection)) {
    copied.add(collection);
    doc[collection] = Array.isArray(doc[collection]) ? [...(doc[collection] as Loose[])] : [];
  }
  return doc[collection] as Loose[];
}

/**
 * The base with a reply's batches folded in. The base is never changed: the result is a new
 * document whose changed lists are new arrays holding new records for what changed and the
 * base's own records for the rest (an acknowledgement changes a task or two of thousands, and
 * copying the whole document made it cost as much as the list is long). It throws on the first
 * bad change, so a reply is taken whole or not at all.
 */
export function applyChangeBatches(base: WorkspaceDocument, reply: ChangesResponse): WorkspaceDocument {
  if (reply.accountId !== base.accountId) throw new Error(ACCOUNT_MISMATCH_MESSAGE);
  if (reply.revision < base.revision) return base;
  const doc: Loose = { ...base };
  const copied = new Set<string>();
  let lastApplied = base.revision;
  for (const batch of reply.batches) {
    if (!(batch.revision > base.revision)) continue;
    if (batch.revision > reply.revision) throw new Error(INVALID_REVISION_BATCH);
    for (const change of batch.changes) applyChange(doc, change, copied);
    lastApplied = Math.max(lastApplied, batch.revision);
  }
  const result = doc as unknown as WorkspaceDocument;
  result.tasks = listOf(doc, 'tasks', copied) as unknown as WorkspaceDocument['tasks'];
  sortByPosition(result.tasks);
  // A page with more to come may state the service's latest revision while holding only the
  // batches up to its cursor; taking that revision would make the next page's batches look
  // already seen, and they would be skipped. The base stays at what it really holds.
  result.revision = reply.hasMore ? lastApplied : reply.revision;
  result.syncCursor = reply.cursor;
  result.incrementalSyncVersion = 1;
  result.weekScore = reply.weekScore;
  result.previousWeekScore = reply.previousWeekScore;
  if (reply.features !== undefined) result.features = [...reply.features];
  delete result.syncToken;
  return result;
}
