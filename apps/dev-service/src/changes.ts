// Record-level differences between two documents, in the shape the incremental
// protocol sends: one change per record that was added, replaced or removed.
import { isDeepStrictEqual } from 'node:util';
import type { WorkspaceDocument } from './domain';
import { settingsFields, syncCollections, type WorkspaceChange } from '@quorvanel/app/api/contract';

export { settingsFields, syncCollections } from '@quorvanel/app/api/contract';
export type { ChangeBatch, WorkspaceChange } from '@quorvanel/app/api/contract';

type Keyed = Record<string, unknown>;

function identity(collection: string, record: Keyed): string {
  return collection === 'horizons' ? `${String(record.period)}:${String(record.key)}` : String(record.id);
}

function recordsOf(document: WorkspaceDocument, collection: string): Keyed[] {
  const list = (document as unknown as Record<string, unknown>)[collection];
  return Array.isArray(list) ? (list as Keyed[]) : [];
}

export function settingsOf(document: WorkspaceDocument): Keyed {
  const source = document as unknown as Keyed;
  const settings: Keyed = {};
  for (const field of settingsFields) if (source[field] !== undefined) settings[field] = source[field];
  return settings;
}

export function diffDocuments(before: WorkspaceDocument, after: WorkspaceDocument): WorkspaceChange[] {
  const changes: WorkspaceChange[] = [];
  for (const collection of syncCollections) {
    const old = new Map(recordsOf(before, collection).map((r) => [identity(collection, r), r]));
    const seen = new Set<string>();
    for (const record of recordsOf(after, collection)) {
      const key = identity(collection, record);
      seen.add(key);
      if (!isDeepStrictEqual(old.get(key), record)) changes.push({ collection, key, value: record });
    }
    for (const key of old.keys()) if (!seen.has(key)) changes.push({ collection, key, value: null });
  }
  if (!isDeepStrictEqual(before.pass ?? null, after.pass ?? null)) {
    changes.push({ collection: 'metadata', key: 'pass', value: after.pass ?? null });
  }
  const settings = settingsOf(after);
  if (!isDeepStrictEqual(settingsOf(before), settings)) {
    changes.push({ collection: 'metadata', key: 'settings', value: settings });
  }
  return changes;
}
