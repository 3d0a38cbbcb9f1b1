// A signed-in device for sync tests: the in-process dev service behind a browser-like cookie
// jar installed as the page's fetch, the account row seeded from the service's own copy, and
// helpers that compare the device's two copies with the service.
import { expect } from 'vitest';
import {
  callerSignal,
  createBrowserClient,
  createDesktopShell,
  createDevService,
  type DesktopShell,
  type DevService,
  type DevServiceOptions,
} from '../../../dev-service/src/index';
import { apiFetch } from '@/api';
import type { WorkspaceDocument } from '@/domain';
import { offlineDb } from './db';
import { outboxOf } from './rows';
import { resetSyncState, sync } from './syncState';
import { validateWorkspaceDocument } from './syncDocuments';
import { installFifoLocks } from './testing/fakeLocks';
import { resetDatabase, seedAccountRow } from './testing/fixtures';
import { accountRowId, type OutboxEntry, type WorkspaceRow } from './types';

export const ORIGIN = 'https://api.quorvanel.test';

export interface SentRequest {
  method: string;
  path: string;
  search: string;
  body: string;
  status?: number;
}

export interface Device {
  service: DevService;
  userId: string;
  rowId: string;
  /** Every request the page sent, in order, with its body. */
  sent: SentRequest[];
  /** Runs after the service answered each request (to change the service between requests). */
  afterReply: ((request: SentRequest, status: number) => void) | undefined;
  row(): Promise<WorkspaceRow>;
  outbox(): Promise<OutboxEntry[]>;
  /** The service's stored copy. */
  server(): WorkspaceDocument;
  /** The shell's side of the bridge, on a desktop device. */
  shell: DesktopShell | undefined;
  posts(): SentRequest[];
  stop(): void;
}

export interface DeviceOptions extends DevServiceOptions {
  /** Seed the row from the stored copy without protocol markers (a device that never synced). */
  unmarked?: boolean;
  /** Run as the desktop main window: every call goes through the shell's request command. */
  desktop?: boolean;
}

export async function signedInDevice(options: DeviceOptions = {}): Promise<Device> {
  await resetDatabase();
  resetSyncState();
  // Older Node has no navigator at all; the page always has one.
  if (!('navigator' in globalThis)) Object.defineProperty(globalThis, 'navigator', { value: {}, configurable: true });
  installFifoLocks();
  const service = createDevService(options);
  const user = service.control.createUser({ name: 'Ana' });
  const sent: SentRequest[] = [];
  const device: Device = {
    service,
    userId: user.id,
    rowId: accountRowId(user.id),
    sent,
    afterReply: undefined,
    row: async () => (await offlineDb.workspaces.get(accountRowId(user.id)))!,
    outbox: () => outboxOf(accountRowId(user.id)),
    server: () => service.control.workspace(user.id).current(),
    posts: () => sent.filter((request) => request.method === 'POST'),
    shell: undefined,
    stop: () => undefined,
  };
  const recording = async (input: string | URL | Request, init?: RequestInit): Promise<Response> => {
    const request = new Request(input, init);
    const url = new URL(request.url);
    const record: SentRequest = {
      method: request.method,
      path: url.pathname,
      search: url.search,
      body: request.method === 'GET' ? '' : await request.clone().text(),
    };
    sent.push(record);
    const response = await service.fetch(request, { signal: callerSignal(input, init) }).catch((error: unknown) => {
      record.status = 0;
      throw error;
    });
    record.status = response.status;
    device.afterReply?.(record, response.status);
    return response;
  };
  const { setCookies } = service.control.openSession(user.id);
  if (options.desktop) {
    // The shell holds the session; the page sees neither cookies nor a fetch to the service.
    const shell = createDesktopShell({ origin: ORIGIN, fetch: recording });
    for (const line of setCookies) shell.jar.store(new URL(ORIGIN), line);
    device.shell = shell;
    const host = globalThis as { quorvDesktop?: unknown };
    host.quorvDesktop = shell.bridge();
    device.stop = () => delete host.quorvDesktop;
  } else {
    const client = createBrowserClient(recording, ORIGIN);
    client.acceptCookies(setCookies);
    device.stop = client.install();
  }

  const served = validateWorkspaceDocument(await apiFetch('/api/workspace'), user.id);
  const base = options.unmarked ? service.control.workspace(user.id).current() : served;
  await seedAccountRow(user.id, base);
  sent.length = 0;
  sync.syncAccountId = user.id;
  return device;
}

/**
 * Lets every started sync step finish: in-process requests and the database answer on
 * immediates, so a bounded number of turns is enough; a push that never settles fails the test.
 */
export async function settle(): Promise<void> {
  let quiet = 0;
  for (let turn = 0; turn < 5000; turn++) {
    await new Promise<void>((resolve) => setImmediate(resolve));
    quiet = sync.pushRunning || sync.refreshRunning ? 0 : quiet + 1;
    if (quiet >= 20) return;
  }
  throw new Error('sync did not settle');
}

/** Lets started work run for a while, without waiting for it to end (a request left hanging). */
export async function turns(count = 50): Promise<void> {
  for (let turn = 0; turn < count; turn++) await new Promise<void>((resolve) => setImmediate(resolve));
}

/** The synced records of a document: what both copies and the service must agree on. */
export function records(doc: WorkspaceDocument) {
  return {
    revision: doc.revision,
    configured: doc.configured,
    tasks: doc.tasks,
    schedules: doc.schedules ?? [],
    horizons: doc.horizons,
    planning: doc.planning ?? [],
    passHistory: doc.passHistory,
  };
}

/** The device's confirmed copy is the service's, and with nothing queued the local copy is too. */
export async function expectInStep(device: Device): Promise<void> {
  const row = await device.row();
  expect(await device.outbox()).toEqual([]);
  expect(records(row.base)).toEqual(records(device.server()));
  expect(records(row.local)).toEqual(records(row.base));
}

export const titles = (doc: WorkspaceDocument): string[] => doc.tasks.map((task) => task.title);

/** How often the service holds a task of this title: exactly-once checks. */
export const countTitle = (doc: WorkspaceDocument, title: string): number =>
  doc.tasks.filter((task) => task.title === title).length;
