// A device for session tests: the local rows as the shell prepares them, a page whose cookies
// (or, on the desktop, the shell's jar) decide who is signed in, and the in-process dev service
// behind it. Nobody is signed in until a test opens a session.
import {
  callerSignal,
  createBrowserClient,
  createDesktopShell,
  createDevService,
  type DesktopShell,
  type DevService,
  type DevServiceOptions,
} from '../../../dev-service/src/index';
import type { WorkspaceDocument } from '@/domain';
import { offlineDb } from './db';
import { ensureLocalRows, outboxOf } from './rows';
import { resetSyncState, sync } from './syncState';
import { installFifoLocks } from './testing/fakeLocks';
import { resetDatabase } from './testing/fixtures';
import { accountRowId, SESSION_ID, type OutboxEntry, type SessionRecord, type WorkspaceRow } from './types';

export const ORIGIN = 'https://api.quorvanel.test';

export interface Sent {
  method: string;
  path: string;
  body: string;
  status?: number;
}

export interface SessionDevice {
  service: DevService;
  sent: Sent[];
  /** Runs before the service sees each request (to change things while it is out). */
  beforeRequest: ((request: Sent) => void | Promise<void>) | undefined;
  /** Answers in place of the service when it returns a response. */
  answer: ((request: Sent) => Response | undefined) | undefined;
  /** Gives the page (or the shell) a session of this user, as a finished sign-in does. */
  openSession(userId: string): void;
  createUser(name: string): string;
  record(): Promise<SessionRecord>;
  row(id: string): Promise<WorkspaceRow | undefined>;
  outbox(id: string): Promise<OutboxEntry[]>;
  server(userId: string): WorkspaceDocument;
  /** "METHOD /path status" of every request, in order. */
  trail(): string[];
  shell: DesktopShell | undefined;
  stop(): void;
}

export interface SessionDeviceOptions extends DevServiceOptions {
  desktop?: boolean;
  /** On the desktop: the browser half of the shell's sign-in, given the service and the page address. */
  browser?: (service: DevService, loginURL: string) => Promise<string>;
}

export async function sessionDevice(options: SessionDeviceOptions = {}): Promise<SessionDevice> {
  await resetDatabase();
  resetSyncState();
  if (!('navigator' in globalThis)) Object.defineProperty(globalThis, 'navigator', { value: {}, configurable: true });
  installFifoLocks();
  await ensureLocalRows();
  const service = createDevService(options);
  const sent: Sent[] = [];
  const device = {
    service,
    sent,
    beforeRequest: undefined,
    answer: undefined,
    shell: undefined,
    createUser: (name: string) => service.control.createUser({ name }).id,
    record: async () => (await offlineDb.settings.get(SESSION_ID))!,
    row: (id: string) => offlineDb.workspaces.get(id),
    outbox: (id: string) => outboxOf(id),
    server: (userId: string) => service.control.workspace(userId).current(),
    trail: () => sent.map((r) => `${r.method} ${r.path} ${r.status ?? '-'}`),
  } as unknown as SessionDevice;

  const recording = async (input: string | URL | Request, init?: RequestInit): Promise<Response> => {
    const request = new Request(input, init);
    const url = new URL(request.url);
    const record: Sent = {
      method: request.method,
      path: url.pathname,
      body: request.method === 'GET' ? '' : await request.clone().text(),
    };
    sent.push(record);
    await device.beforeRequest?.(record);
    const stand = device.answer?.(record);
    const response =
      stand ??
      (await service.fetch(request, { signal: callerSignal(input, init) }).catch((error: unknown) => {
        record.status = 0;
        throw error;
      }));
    record.status = response.status;
    return response;
  };

  if (options.desktop) {
    const browser = options.browser;
    const shell = createDesktopShell({
      origin: ORIGIN,
      fetch: recording,
      ...(browser ? { browser: (loginURL: string) => browser(service, loginURL) } : {}),
    });
    device.shell = shell;
    device.openSession = (userId) => {
      for (const line of service.control.openSession(userId).setCookies) shell.jar.store(new URL(ORIGIN), line);
    };
    const host = globalThis as { quorvDesktop?: unknown };
    host.quorvDesktop = shell.bridge();
    device.stop = () => delete host.quorvDesktop;
  } else {
    const client = createBrowserClient(recording, ORIGIN);
    device.openSession = (userId) => client.acceptCookies(service.control.openSession(userId).setCookies);
    device.stop = client.install();
  }
  return device;
}

/** Lets started sync work finish (the database and the in-process service answer on immediates). */
export async function settle(): Promise<void> {
  let quiet = 0;
  for (let turn = 0; turn < 5000; turn++) {
    await new Promise<void>((resolve) => setImmediate(resolve));
    quiet = sync.pushRunning || sync.refreshRunning ? 0 : quiet + 1;
    if (quiet >= 20) return;
  }
  throw new Error('sync did not settle');
}

export const titles = (doc: WorkspaceDocument | undefined): string[] => (doc?.tasks ?? []).map((task) => task.title);

export { accountRowId };
