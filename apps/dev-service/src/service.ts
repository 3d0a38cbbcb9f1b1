// The in-memory service: the route modules over one shared context, behind one
// fetch handler that tests call in-process and the HTTP server wraps for real
// connections; faults and the request log sit in front of the routes.
import type { DevServiceControl, RequestRecord } from './control';
import { createServiceContext, XSRF_COOKIE, type Ctx, type DevServiceOptions } from './context';
import { FaultTable, faultResponse } from './faults';
import { callerSignal, json, Refusal, requestCookies, setCookie, sleep } from './http';
import { randomToken, uuid } from './random';
import { CONTROL_PREFIX, handleControl } from './remoteControl';
import { createRouter } from './router';
import { accountRoutes } from './routes/account';
import { connectionsRoutes } from './routes/connections';
import { desktopSignInRoutes } from './routes/desktopSignIn';
import { emailRoutes } from './routes/email';
import { providersRoutes } from './routes/providers';
import { sessionRoutes } from './routes/session';
import { workspaceRoutes } from './routes/workspace';

export { DESKTOP_COOKIE, SESSION_COOKIE, XSRF_COOKIE } from './context';
export type { DevServiceOptions, Providers } from './context';
export type { DevServiceControl, RequestRecord } from './control';

/** Thrown by the handler when a fault drops the connection. */
export class DroppedConnection extends Error {
  constructor() {
    super('Connection dropped');
  }
}

export interface DevService {
  /** A fetch-compatible entry: absolute URLs only; a dropped connection rejects like a network failure. */
  fetch(input: string | URL | Request, init?: RequestInit): Promise<Response>;
  /**
   * The raw handler; throws DroppedConnection for a dropped connection. A delayed or hung answer
   * ends when `signal` aborts: the caller's own signal, the request's when absent.
   */
  handle(request: Request, signal?: AbortSignal): Promise<Response>;
  control: DevServiceControl;
}

function waitForAbort(signal: AbortSignal): Promise<never> {
  return new Promise((_, reject) => {
    if (signal.aborted) return reject(signal.reason);
    signal.addEventListener('abort', () => reject(signal.reason), { once: true });
  });
}

export function createDevService(options: DevServiceOptions = {}): DevService {
  const service = createServiceContext(options);
  const { accounts, workspace, sessionCookies, deleteAccount } = service;
  const faults = new FaultTable();
  const log: RequestRecord[] = [];
  const route = createRouter(
    [
      ...workspaceRoutes(service),
      ...accountRoutes(service),
      ...sessionRoutes(service),
      ...emailRoutes(service),
      ...providersRoutes(service),
      ...desktopSignInRoutes(service),
      ...connectionsRoutes(service),
    ],
    options.staticDir,
  );

  function finish(ctx: Ctx, response: Response): Response {
    const headers = new Headers(response.headers);
    headers.set('X-Request-ID', uuid());
    // Every client gets an anti-forgery token before its first state-changing call.
    const setsXsrf = ctx.setCookies.some((c) => c.startsWith(`${XSRF_COOKIE}=`));
    if (!ctx.cookies.has(XSRF_COOKIE) && !setsXsrf)
      ctx.setCookies.push(setCookie(XSRF_COOKIE, randomToken(), { secure: ctx.secure }));
    for (const cookie of ctx.setCookies) headers.append('Set-Cookie', cookie);
    return new Response(response.body, { status: response.status, headers });
  }

  async function handle(request: Request, signal: AbortSignal = request.signal): Promise<Response> {
    const url = new URL(request.url);
    const record: RequestRecord = { method: request.method, path: url.pathname, search: url.search, status: 'aborted' };
    log.push(record);
    const ctx: Ctx = {
      request,
      url,
      cookies: requestCookies(request),
      setCookies: [],
      secure: url.protocol === 'https:',
    };
    if (options.controlToken !== undefined && url.pathname.startsWith(CONTROL_PREFIX)) {
      // Control calls are neither logged nor subject to injected faults.
      log.pop();
      try {
        return await handleControl(request, url.pathname, options.controlToken, control);
      } catch (error) {
        if (error instanceof Refusal) return json(error.status, error.body());
        return json(400, { message: error instanceof Error ? error.message : String(error) });
      }
    }
    const fault = faults.take(request.method, url.pathname);
    if (fault?.delayMs) await sleep(fault.delayMs, signal);
    if (fault?.hang) await waitForAbort(signal);
    if (fault?.drop) {
      record.status = 'dropped';
      throw new DroppedConnection();
    }
    let response: Response;
    if (fault && !fault.applyThenFail && (fault.status !== undefined || fault.htmlBody !== undefined)) {
      response = faultResponse(fault);
    } else {
      try {
        response = await route(ctx);
      } catch (error) {
        response =
          error instanceof Refusal
            ? json(error.status, error.body(), error.headers)
            : json(500, { message: `Internal error: ${error instanceof Error ? error.message : String(error)}` });
      }
      if (fault?.applyThenFail) response = faultResponse(fault);
    }
    const finished = finish(ctx, response);
    record.status = finished.status;
    return finished;
  }

  const control: DevServiceControl = {
    createUser: (init) => accounts.createUser(init),
    openSession(userId) {
      const session = accounts.openSession(userId);
      return { sessionId: session.id, setCookies: sessionCookies(session.id, false) };
    },
    workspace,
    applyAsOtherDevice: (accountId, action) => workspace(accountId).applyAction(action),
    expireSessions: (userId) => accounts.endSessionsOf(userId),
    switchSessions(fromUserId, toUserId) {
      for (const session of accounts.sessions.values()) if (session.userId === fromUserId) session.userId = toUserId;
    },
    deleteAccountElsewhere: deleteAccount,
    holdDeletions(on) {
      accounts.holdDeletions = on;
      if (on) return;
      for (const receipt of accounts.receipts.values()) {
        if (receipt.status !== 'pending') continue;
        deleteAccount(receipt.accountId);
        receipt.status = 'deleted';
      }
    },
    resetCursors: (accountId) => workspace(accountId).resetCursors(),
    fail: (rule) => faults.add(rule),
    clearFaults: () => faults.clear(),
    mailbox: () => accounts.mailbox,
    approveDesktopSignIn: service.approveDesktopSignIn,
    createConsentTransaction(init) {
      const id = randomToken();
      accounts.consent.set(id, {
        id,
        clientName: init.clientName,
        clientId: init.clientId,
        scopes: [...init.scopes],
        redirectUri: init.redirectUri ?? 'https://client.example.test/callback',
        csrf: new Map(),
      });
      return id;
    },
    connections: (userId) => structuredClone(accounts.connections.get(userId) ?? []),
    requests: () => log,
    user: (userId) => accounts.users.get(userId),
  };

  return {
    handle,
    async fetch(input, init) {
      const request = new Request(input, init);
      try {
        return await handle(request, callerSignal(input, init));
      } catch (error) {
        if (error instanceof DroppedConnection) throw new TypeError('fetch failed', { cause: error });
        throw error;
      }
    },
    control,
  };
}
