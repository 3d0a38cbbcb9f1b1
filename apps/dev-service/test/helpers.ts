// A test device: one browser cookie jar signed in to the service, holding a
// server-confirmed copy of the workspace and sending actions the way the store
// does (stamped by the domain, frozen with the base revision).
import { randomUUID } from 'node:crypto';
import { createBrowserClient, type BrowserClient } from '../src/browserClient';
import type { ChangesResponse } from '../src/workspaces';
import type { DevService } from '../src/service';
import { prepareMutation, type Mutation, type WorkspaceAction, type WorkspaceDocument } from '../src/domain';

export const ORIGIN = 'https://api.quorvanel.test';

export interface Reply {
  status: number;
  body: unknown;
  headers: Headers;
}

export async function call(
  client: BrowserClient,
  method: string,
  path: string,
  body?: unknown,
  headers: Record<string, string> = {},
): Promise<Reply> {
  const sent = new Headers(headers);
  const xsrf = /(?:^|; )XSRF-TOKEN=([^;]*)/.exec(client.documentCookie());
  if (xsrf && !sent.has('X-XSRF-TOKEN')) sent.set('X-XSRF-TOKEN', decodeURIComponent(xsrf[1]!));
  if (body !== undefined) sent.set('Content-Type', 'application/json');
  const response = await client.fetch(path, {
    method,
    headers: sent,
    credentials: 'include',
    ...(body !== undefined ? { body: typeof body === 'string' ? body : JSON.stringify(body) } : {}),
  });
  const text = await response.text();
  let parsed: unknown = text;
  try {
    parsed = text === '' ? undefined : JSON.parse(text);
  } catch {
    // Left as text (an HTML page, say).
  }
  return { status: response.status, body: parsed, headers: response.headers };
}

/** Folds a changes reply into a document the way a client does, for checking what a pull delivers. */
export function foldChanges(base: WorkspaceDocument, reply: ChangesResponse): WorkspaceDocument {
  const doc = structuredClone(base) as unknown as Record<string, unknown>;
  for (const batch of reply.batches) {
    if (batch.revision <= base.revision) continue;
    for (const change of batch.changes) {
      if (change.collection === 'metadata') {
        if (change.key === 'pass') doc.pass = change.value;
        if (change.key === 'settings') Object.assign(doc, change.value);
        continue;
      }
      const list = ((doc[change.collection] as Record<string, unknown>[] | undefined) ?? []).filter((record) => {
        const key =
          change.collection === 'horizons' ? `${String(record.period)}:${String(record.key)}` : String(record.id);
        return key !== change.key;
      });
      if (change.value !== null) list.push(change.value as Record<string, unknown>);
      doc[change.collection] = list;
    }
  }
  (doc.tasks as { position: number }[]).sort((a, b) => a.position - b.position);
  doc.revision = reply.revision;
  doc.syncCursor = reply.cursor;
  return doc as unknown as WorkspaceDocument;
}

export class Device {
  readonly client: BrowserClient;
  base!: WorkspaceDocument;

  constructor(
    readonly service: DevService,
    readonly accountId: string,
  ) {
    this.client = createBrowserClient(service.fetch, ORIGIN);
    this.client.acceptCookies(service.control.openSession(accountId).setCookies);
  }

  async download(): Promise<WorkspaceDocument> {
    const reply = await call(this.client, 'GET', '/api/workspace');
    if (reply.status !== 200) throw new Error(`download answered ${reply.status}`);
    this.base = reply.body as WorkspaceDocument;
    return this.base;
  }

  stamp(action: WorkspaceAction, occurredAt = new Date().toISOString()): Mutation {
    return prepareMutation(this.base, action, randomUUID(), occurredAt, randomUUID);
  }

  request(mutation: Mutation): Record<string, unknown> {
    return { ...mutation, accountId: this.accountId, revision: this.base.revision };
  }

  async send(
    mutation: Mutation,
    endpoint: 'incremental' | 'full' = 'incremental',
    request = this.request(mutation),
  ): Promise<Reply> {
    const path = endpoint === 'incremental' ? '/api/workspace/sync/actions' : '/api/workspace/actions';
    const reply = await call(this.client, 'POST', path, request);
    if (reply.status === 200) {
      this.base =
        endpoint === 'incremental'
          ? foldChanges(this.base, reply.body as ChangesResponse)
          : (reply.body as WorkspaceDocument);
    }
    return reply;
  }

  /** Pulls every page after the base's cursor; answers the pages seen. */
  async pullChanges(): Promise<ChangesResponse[]> {
    const pages: ChangesResponse[] = [];
    for (;;) {
      const reply = await call(
        this.client,
        'GET',
        `/api/workspace/changes?cursor=${encodeURIComponent(this.base.syncCursor ?? '')}`,
      );
      if (reply.status === 204) return pages;
      if (reply.status !== 200) throw Object.assign(new Error(`changes answered ${reply.status}`), { reply });
      const page = reply.body as ChangesResponse;
      pages.push(page);
      this.base = foldChanges(this.base, page);
      if (!page.hasMore) return pages;
    }
  }
}

export function titles(document: WorkspaceDocument): string[] {
  return document.tasks.map((task) => task.title);
}

export const setupAction = (taskTitles: string[]): WorkspaceAction => ({
  kind: 'setup',
  timezone: 'UTC',
  titles: taskTitles,
});
export const captureAction = (taskTitles: string[]): WorkspaceAction => ({ kind: 'capture', titles: taskTitles });
