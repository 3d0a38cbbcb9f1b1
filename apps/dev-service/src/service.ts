// The in-memory service: routes, sessions and the anti-forgery check, the
// workspace protocols and the account endpoints, behind one fetch handler that
// tests call in-process and the HTTP server wraps for real connections.
import { Accounts, type ConnectedApp, type SignInMethod, type User } from './accounts';
import { FaultTable, faultResponse, type FaultHandle, type FaultRule } from './faults';
import {
  Refusal,
  clearCookie,
  escapeHtml,
  html,
  json,
  noContent,
  readJsonObject,
  redirect,
  requestCookies,
  setCookie,
  sleep,
} from './http';
import { pkceChallenge, randomToken, sixDigitCode, TOKEN_43, uuid } from './random';
import type { Mutation, WorkspaceAction } from './domain';
import { CONTROL_PREFIX, handleControl } from './remoteControl';
import { serveStatic } from './static';
import { AccountWorkspace, type SyncProtocol } from './workspaces';

export const SESSION_COOKIE = 'quorv_session';
export const XSRF_COOKIE = 'XSRF-TOKEN';
export const DESKTOP_COOKIE = 'quorv_desktop';
const SESSION_MAX_AGE = 30 * 24 * 3600;
const EMAIL_CODE_TTL_MS = 10 * 60 * 1000;
const DESKTOP_SIGN_IN_TTL_MS = 15 * 60 * 1000;
const MAX_CODE_FAILURES = 5;
const DESKTOP_SCHEME = 'quorvanel-desktop';

export interface Providers {
  google: boolean;
  apple: boolean;
  email: boolean;
}

export interface DevServiceOptions {
  /** Markers the service puts in documents: the incremental protocol (default) or full documents. */
  protocol?: SyncProtocol;
  features?: string[];
  /** Makes new passes of account documents shared between devices. */
  focusSyncVersion?: number;
  /** Batches per page of GET /api/workspace/changes. */
  pageSize?: number;
  providers?: Partial<Providers>;
  /** When false, the connections endpoint answers 404 (the service offers none). */
  connectionsOffered?: boolean;
  resendAfterSeconds?: number;
  now?: () => number;
  /** A built web application to serve on the same origin (paths outside /api/ and /auth/). */
  staticDir?: string;
  /** Turns on the control calls over HTTP (under /__control/), guarded by this token. */
  controlToken?: string;
}

export interface RequestRecord {
  method: string;
  path: string;
  search: string;
  status: number | 'dropped' | 'aborted';
}

/** Thrown by the handler when a fault drops the connection. */
export class DroppedConnection extends Error {
  constructor() {
    super('Connection dropped');
  }
}

interface Ctx {
  request: Request;
  url: URL;
  cookies: Map<string, string>;
  setCookies: string[];
  secure: boolean;
}

type Handler = (ctx: Ctx, match: RegExpExecArray) => Promise<Response> | Response;

interface Route {
  method: string;
  pattern: RegExp;
  handler: Handler;
  /** Reached without the anti-forgery header: the first contact of a fresh client, or a page link. */
  xsrfExempt?: boolean;
}

const SAFE_METHODS = new Set(['GET', 'HEAD', 'OPTIONS']);

export interface DevServiceControl {
  createUser(init?: Partial<Omit<User, 'id' | 'deleted'>> & { id?: string }): User;
  /** A signed-in session for the user: the Set-Cookie lines a client stores. */
  openSession(userId: string): { sessionId: string; setCookies: string[] };
  workspace(accountId: string): AccountWorkspace;
  /** Another device's edit of the account's workspace. */
  applyAsOtherDevice(accountId: string, action: WorkspaceAction): Mutation;
  /** Ends every session of the user: their requests are answered 401. */
  expireSessions(userId: string): void;
  /** Every session of one user now belongs to another (a sign-in elsewhere in the same browser). */
  switchSessions(fromUserId: string, toUserId: string): void;
  /** The account is deleted from another device: its sessions are answered ACCOUNT_DELETED. */
  deleteAccountElsewhere(userId: string): void;
  /** Forgets the change log of the account: older cursors get CURSOR_RESET. */
  resetCursors(accountId: string): void;
  fail(rule: FaultRule): FaultHandle;
  clearFaults(): void;
  /** The codes the service "mailed", oldest first. */
  mailbox(): readonly { to: string; code: string; ticketId: string }[];
  /** The browser side of a desktop sign-in: the user finished; answers the code of the return link. */
  approveDesktopSignIn(id: string, userId: string): string;
  createConsentTransaction(init: { clientName: string; clientId: string; scopes: string[]; redirectUri?: string }): string;
  connections(userId: string): ConnectedApp[];
  requests(): readonly RequestRecord[];
  user(userId: string): User | undefined;
}

export interface DevService {
  /** A fetch-compatible entry: absolute URLs only; a dropped connection rejects like a network failure. */
  fetch(input: string | URL | Request, init?: RequestInit): Promise<Response>;
  /** The raw handler; throws DroppedConnection for a dropped connection. */
  handle(request: Request): Promise<Response>;
  control: DevServiceControl;
}

function textField(body: Record<string, unknown>, name: string): string {
  const value = body[name];
  if (typeof value !== 'string') throw new Refusal(400, `The field ${name} is required.`, 'INVALID_REQUEST');
  return value;
}

/** Keeps a destination on this site: a plain absolute path, never another origin. */
function safeDestination(value: unknown, fallback: string): string {
  if (typeof value !== 'string' || !value.startsWith('/') || value.startsWith('//') || value.includes('\\')) return fallback;
  return value;
}

function safeDecode(text: string): string | undefined {
  try {
    return decodeURIComponent(text);
  } catch {
    return undefined;
  }
}

function waitForAbort(signal: AbortSignal): Promise<never> {
  return new Promise((_, reject) => {
    if (signal.aborted) return reject(signal.reason);
    signal.addEventListener('abort', () => reject(signal.reason), { once: true });
  });
}

export function createDevService(options: DevServiceOptions = {}): DevService {
  const now = options.now ?? Date.now;
  const providers: Providers = { google: true, apple: true, email: true, ...options.providers };
  const resendAfter = options.resendAfterSeconds ?? 30;
  const accounts = new Accounts();
  const workspaces = new Map<string, AccountWorkspace>();
  const faults = new FaultTable();
  const log: RequestRecord[] = [];

  function workspace(accountId: string): AccountWorkspace {
    let ws = workspaces.get(accountId);
    if (!ws) {
      ws = new AccountWorkspace(accountId, {
        protocol: options.protocol ?? 'incremental',
        features: options.features ?? ['focus-methods'],
        ...(options.focusSyncVersion !== undefined ? { focusSyncVersion: options.focusSyncVersion } : {}),
        pageSize: options.pageSize ?? 50,
        now,
      });
      workspaces.set(accountId, ws);
    }
    return ws;
  }

  function sessionCookies(sessionId: string, secure: boolean): string[] {
    return [
      setCookie(SESSION_COOKIE, sessionId, { httpOnly: true, secure, maxAge: SESSION_MAX_AGE }),
      // A fresh anti-forgery token with every new session.
      setCookie(XSRF_COOKIE, randomToken(), { secure }),
    ];
  }

  function signIn(ctx: Ctx, userId: string): void {
    const session = accounts.openSession(userId);
    ctx.setCookies.push(...sessionCookies(session.id, ctx.secure));
  }

  function currentSession(ctx: Ctx) {
    const id = ctx.cookies.get(SESSION_COOKIE);
    return id === undefined ? undefined : accounts.sessions.get(id);
  }

  /** The signed-in user; 401 without a session, ACCOUNT_DELETED for a deleted account. */
  function requireUser(ctx: Ctx): User {
    const session = currentSession(ctx);
    const user = session && accounts.users.get(session.userId);
    if (!user) throw new Refusal(401, 'Your session has ended. Sign in again.');
    if (user.deleted) throw new Refusal(410, 'This account has been deleted.', 'ACCOUNT_DELETED', { accountId: user.id });
    return user;
  }

  function deleteAccount(userId: string): void {
    const user = accounts.users.get(userId);
    if (!user) return;
    user.deleted = true;
    workspaces.delete(userId);
    accounts.connections.delete(userId);
  }

  // ---- workspace -------------------------------------------------------------------------

  async function postAction(ctx: Ctx, endpoint: SyncProtocol): Promise<Response> {
    const user = requireUser(ctx);
    const body = await readJsonObject(ctx.request);
    if (body.accountId !== user.id) throw new Refusal(409, 'Account changed', 'ACCOUNT_MISMATCH');
    return json(200, workspace(user.id).receive(body, endpoint));
  }

  // ---- sign-in helpers -------------------------------------------------------------------

  function requestEmailCode(ctx: Ctx, body: Record<string, unknown>, linkUserId?: string): Response {
    if (!providers.email) throw new Refusal(404, 'Email sign-in is not available.');
    const email = textField(body, 'email').trim();
    if (!/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(email)) throw new Refusal(400, 'Enter a valid email address.', 'INVALID_EMAIL');
    const challenge = textField(body, 'challenge');
    if (!TOKEN_43.test(challenge)) throw new Refusal(400, 'The sign-in request is not valid.', 'INVALID_REQUEST');
    const key = email.toLowerCase();
    const last = accounts.lastCodeRequest.get(key);
    if (last !== undefined && now() - last < resendAfter * 1000) {
      const wait = Math.ceil((resendAfter * 1000 - (now() - last)) / 1000);
      throw new Refusal(429, 'Wait a moment before asking for another code.', 'RATE_LIMITED', {
        headers: { 'Retry-After': String(wait) },
      });
    }
    accounts.lastCodeRequest.set(key, now());
    const ticket = {
      id: uuid(),
      email,
      challenge,
      code: sixDigitCode(),
      expiresAt: now() + EMAIL_CODE_TTL_MS,
      destination: linkUserId ? '/app/settings' : safeDestination(body.destination, '/app/'),
      marketingOptIn: !linkUserId && body.marketingOptIn === true,
      failures: 0,
      ...(linkUserId ? { linkUserId } : {}),
    };
    accounts.emailTickets.set(ticket.id, ticket);
    accounts.mailbox.push({ to: email, code: ticket.code, ticketId: ticket.id });
    return json(200, { id: ticket.id, resendAfter });
  }

  function providerOf(name: string | undefined): 'google' | 'apple' {
    if ((name === 'google' || name === 'apple') && providers[name]) return name;
    throw new Refusal(404, 'This sign-in method is not available.');
  }

  function addMethod(user: User, method: SignInMethod): void {
    if (!user.methods.includes(method)) user.methods.push(method);
  }

  /** Provider sign-ins waiting for the (simulated) provider page, by state. */
  const providerStates = new Map<string, { provider: 'google' | 'apple'; destination: string; marketingOptIn: boolean }>();

  function devChooserPage(title: string, links: { label: string; href: string }[]): Response {
    const items = links.map((l) => `<li><a href="${escapeHtml(l.href)}">${escapeHtml(l.label)}</a></li>`).join('');
    return html(200, `<!doctype html><meta charset="utf-8"><title>${escapeHtml(title)}</title><h1>${escapeHtml(title)}</h1><ul>${items}</ul>`);
  }

  function userChoices(base: string): { label: string; href: string }[] {
    const live = [...accounts.users.values()].filter((u) => !u.deleted);
    return [
      ...live.map((u) => ({ label: `Continue as ${u.name} (${u.email})`, href: `${base}&user=${encodeURIComponent(u.id)}` })),
      { label: 'Continue as a new user', href: `${base}&user=new` },
    ];
  }

  function chosenUser(url: URL, method: SignInMethod): User {
    const chosen = url.searchParams.get('user');
    if (chosen === 'new' || chosen === null) return accounts.createUser({ methods: [method] });
    const user = accounts.users.get(chosen);
    if (!user || user.deleted) throw new Refusal(400, 'Unknown user.');
    return user;
  }

  // ---- routes ----------------------------------------------------------------------------

  const routes: Route[] = [
    {
      method: 'GET',
      pattern: /^\/api\/workspace$/,
      handler: (ctx) => {
        const user = requireUser(ctx);
        const ws = workspace(user.id);
        const token = ctx.url.searchParams.get('syncToken');
        if (token !== null && ws.isCurrentToken(token)) return noContent();
        return json(200, ws.served());
      },
    },
    {
      method: 'GET',
      pattern: /^\/api\/workspace\/changes$/,
      handler: (ctx) => {
        const user = requireUser(ctx);
        const changes = workspace(user.id).changes(ctx.url.searchParams.get('cursor'));
        return changes ? json(200, changes) : noContent();
      },
    },
    { method: 'POST', pattern: /^\/api\/workspace\/actions$/, handler: (ctx) => postAction(ctx, 'full') },
    { method: 'POST', pattern: /^\/api\/workspace\/sync\/actions$/, handler: (ctx) => postAction(ctx, 'incremental') },
    {
      method: 'POST',
      pattern: /^\/api\/account\/deletion-status$/,
      handler: async (ctx) => {
        const receipt = textField(await readJsonObject(ctx.request), 'receipt');
        return json(200, { status: accounts.receipts.get(receipt)?.status ?? 'not_found' });
      },
    },
    {
      method: 'POST',
      pattern: /^\/api\/account\/deletion$/,
      handler: async (ctx) => {
        const body = await readJsonObject(ctx.request);
        const receipt = textField(body, 'receipt');
        const known = accounts.receipts.get(receipt);
        if (known) return json(200, { status: known.status });
        const user = requireUser(ctx);
        if (body.accountId !== user.id) throw new Refusal(409, 'Account changed', 'ACCOUNT_MISMATCH');
        if (body.confirmation !== 'DELETE') throw new Refusal(400, 'Type DELETE to confirm.', 'CONFIRMATION_REQUIRED');
        if (!TOKEN_43.test(receipt)) throw new Refusal(400, 'The deletion receipt is not valid.', 'INVALID_REQUEST');
        deleteAccount(user.id);
        accounts.receipts.set(receipt, { accountId: user.id, status: 'deleted' });
        const session = currentSession(ctx);
        if (session) accounts.sessions.delete(session.id);
        ctx.setCookies.push(clearCookie(SESSION_COOKIE, { httpOnly: true, secure: ctx.secure }));
        return json(200, { status: 'deleted' });
      },
    },
    {
      method: 'GET',
      pattern: /^\/auth\/session$/,
      handler: (ctx) => {
        const user = requireUser(ctx);
        return json(200, { id: user.id, name: user.name, email: user.email, deletedAccountHashes: accounts.deletedDigests() });
      },
    },
    {
      method: 'POST',
      pattern: /^\/auth\/logout$/,
      handler: (ctx) => {
        const session = currentSession(ctx);
        if (!session) throw new Refusal(401, 'You are not signed in.');
        accounts.sessions.delete(session.id);
        ctx.setCookies.push(clearCookie(SESSION_COOKIE, { httpOnly: true, secure: ctx.secure }));
        return noContent();
      },
    },
    {
      method: 'GET',
      pattern: /^\/auth\/preferences$/,
      handler: (ctx) => json(200, { marketingOptIn: requireUser(ctx).marketingOptIn }),
    },
    {
      method: 'PUT',
      pattern: /^\/auth\/preferences$/,
      handler: async (ctx) => {
        const user = requireUser(ctx);
        const body = await readJsonObject(ctx.request);
        if (typeof body.marketingOptIn !== 'boolean') throw new Refusal(400, 'marketingOptIn must be true or false.', 'INVALID_REQUEST');
        user.marketingOptIn = body.marketingOptIn;
        return json(200, { marketingOptIn: user.marketingOptIn });
      },
    },
    { method: 'GET', pattern: /^\/auth\/providers$/, handler: () => json(200, { ...providers }) },
    { method: 'GET', pattern: /^\/auth\/methods$/, handler: (ctx) => json(200, { methods: [...requireUser(ctx).methods] }) },
    {
      method: 'POST',
      pattern: /^\/auth\/email\/request$/,
      handler: async (ctx) => requestEmailCode(ctx, await readJsonObject(ctx.request)),
    },
    {
      method: 'POST',
      pattern: /^\/auth\/methods\/email$/,
      handler: async (ctx) => {
        const user = requireUser(ctx);
        return requestEmailCode(ctx, await readJsonObject(ctx.request), user.id);
      },
    },
    {
      method: 'POST',
      pattern: /^\/auth\/email\/verify$/,
      handler: async (ctx) => {
        const body = await readJsonObject(ctx.request);
        const ticket = accounts.emailTickets.get(textField(body, 'id'));
        if (!ticket || ticket.expiresAt <= now()) {
          if (ticket) accounts.emailTickets.delete(ticket.id);
          throw new Refusal(400, 'This code has expired. Request a new one.', 'CODE_EXPIRED');
        }
        const verifier = textField(body, 'verifier');
        const code = textField(body, 'code');
        if (pkceChallenge(verifier) !== ticket.challenge || code !== ticket.code) {
          ticket.failures += 1;
          if (ticket.failures >= MAX_CODE_FAILURES) accounts.emailTickets.delete(ticket.id);
          throw new Refusal(400, 'That code is not correct.', 'INVALID_CODE');
        }
        accounts.emailTickets.delete(ticket.id);
        if (ticket.linkUserId) {
          const user = requireUser(ctx);
          if (user.id !== ticket.linkUserId) throw new Refusal(409, 'Account changed', 'ACCOUNT_MISMATCH');
          addMethod(user, 'email');
          return json(200, { destination: ticket.destination });
        }
        const user =
          accounts.userByEmail(ticket.email) ??
          accounts.createUser({ email: ticket.email, name: ticket.email.split('@')[0] ?? 'User', methods: ['email'], marketingOptIn: ticket.marketingOptIn });
        addMethod(user, 'email');
        signIn(ctx, user.id);
        return json(200, { destination: ticket.destination });
      },
    },
    {
      method: 'POST',
      pattern: /^\/auth\/(google|apple)\/start$/,
      handler: async (ctx, match) => {
        const provider = providerOf(match[1]);
        const body = await readJsonObject(ctx.request);
        if (!TOKEN_43.test(textField(body, 'challenge'))) throw new Refusal(400, 'The sign-in request is not valid.', 'INVALID_REQUEST');
        const state = randomToken();
        providerStates.set(state, {
          provider,
          destination: safeDestination(body.destination, '/app/'),
          marketingOptIn: body.marketingOptIn === true,
        });
        return json(200, { loginURL: `${ctx.url.origin}/auth/${provider}/login?state=${state}` });
      },
    },
    {
      method: 'GET',
      pattern: /^\/auth\/(google|apple)\/login$/,
      handler: (ctx, match) => {
        const state = ctx.url.searchParams.get('state') ?? '';
        if (!providerStates.has(state)) throw new Refusal(400, 'This sign-in request has expired.');
        return devChooserPage(`Sign in with ${match[1]}`, userChoices(`/auth/${match[1]}/callback?state=${encodeURIComponent(state)}`));
      },
    },
    {
      method: 'GET',
      pattern: /^\/auth\/(google|apple)\/callback$/,
      handler: (ctx) => {
        const state = ctx.url.searchParams.get('state') ?? '';
        const pending = providerStates.get(state);
        if (!pending) throw new Refusal(400, 'This sign-in request has expired.');
        providerStates.delete(state);
        const user = chosenUser(ctx.url, pending.provider);
        addMethod(user, pending.provider);
        signIn(ctx, user.id);
        return redirect(pending.destination);
      },
    },
    {
      method: 'POST',
      pattern: /^\/auth\/methods\/(google|apple)$/,
      handler: (ctx, match) => {
        const user = requireUser(ctx);
        const provider = providerOf(match[1]);
        const id = randomToken();
        const ticket = randomToken();
        accounts.linkTickets.set(id, { ticket, userId: user.id, method: provider });
        return json(200, { loginURL: `${ctx.url.origin}/auth/continue?id=${id}&ticket=${ticket}` });
      },
    },
    {
      method: 'GET',
      pattern: /^\/auth\/continue$/,
      handler: (ctx) => {
        const id = ctx.url.searchParams.get('id') ?? '';
        const link = accounts.linkTickets.get(id);
        if (!link || link.ticket !== ctx.url.searchParams.get('ticket')) {
          return html(400, '<!doctype html><meta charset="utf-8"><p>This link has expired.</p>');
        }
        accounts.linkTickets.delete(id);
        const user = accounts.users.get(link.userId);
        if (user && !user.deleted) addMethod(user, link.method);
        return html(200, '<!doctype html><meta charset="utf-8"><p>Sign-in method connected. You can return to Quorvanel.</p>');
      },
    },
    {
      method: 'POST',
      pattern: /^\/auth\/desktop\/start$/,
      xsrfExempt: true,
      handler: async (ctx) => {
        const body = await readJsonObject(ctx.request);
        const challenge = textField(body, 'challenge');
        if (body.callback !== true || !TOKEN_43.test(challenge)) {
          throw new Refusal(400, 'The sign-in request is not valid.', 'INVALID_REQUEST');
        }
        const signInId = randomToken();
        const binding = randomToken();
        const chooser = body.chooser === true;
        accounts.desktopSignIns.set(signInId, { id: signInId, challenge, binding, chooser, createdAt: now() });
        ctx.setCookies.push(setCookie(DESKTOP_COOKIE, binding, { path: '/auth/desktop', httpOnly: true, secure: ctx.secure }));
        const loginURL = `${ctx.url.origin}/auth/desktop/login?id=${signInId}${chooser ? '&chooser=1' : ''}`;
        return json(200, { id: signInId, loginURL });
      },
    },
    {
      method: 'GET',
      pattern: /^\/auth\/desktop\/login$/,
      handler: (ctx) => {
        const id = ctx.url.searchParams.get('id') ?? '';
        if (!accounts.desktopSignIns.has(id)) throw new Refusal(400, 'This sign-in request has expired.');
        return devChooserPage('Sign in to Quorvanel', userChoices(`/auth/desktop/approve?id=${encodeURIComponent(id)}`));
      },
    },
    {
      method: 'GET',
      pattern: /^\/auth\/desktop\/approve$/,
      handler: (ctx) => {
        const id = ctx.url.searchParams.get('id') ?? '';
        if (!accounts.desktopSignIns.has(id)) throw new Refusal(400, 'This sign-in request has expired.');
        const code = control.approveDesktopSignIn(id, chosenUser(ctx.url, 'email').id);
        return redirect(`${DESKTOP_SCHEME}://auth?id=${encodeURIComponent(id)}&code=${encodeURIComponent(code)}`);
      },
    },
    {
      method: 'POST',
      pattern: /^\/auth\/desktop\/exchange$/,
      handler: async (ctx) => {
        const body = await readJsonObject(ctx.request);
        const pending = accounts.desktopSignIns.get(textField(body, 'id'));
        const expired = () => new Refusal(400, 'Sign-in expired. Please try again.', 'SIGNIN_EXPIRED');
        if (!pending || now() - pending.createdAt > DESKTOP_SIGN_IN_TTL_MS) throw expired();
        if (ctx.cookies.get(DESKTOP_COOKIE) !== pending.binding) throw expired();
        if (!pending.approved) {
          throw new Refusal(429, 'Sign-in is not finished yet.', 'SIGNIN_PENDING', { headers: { 'Retry-After': '2' } });
        }
        // One attempt only: a wrong code or verifier ends this sign-in.
        accounts.desktopSignIns.delete(pending.id);
        if (textField(body, 'code') !== pending.approved.code || pkceChallenge(textField(body, 'verifier')) !== pending.challenge) {
          throw expired();
        }
        ctx.setCookies.push(clearCookie(DESKTOP_COOKIE, { path: '/auth/desktop', httpOnly: true, secure: ctx.secure }));
        signIn(ctx, pending.approved.userId);
        return noContent();
      },
    },
    {
      method: 'GET',
      pattern: /^\/auth\/mcp\/consent$/,
      handler: (ctx) => {
        const user = requireUser(ctx);
        const session = currentSession(ctx)!;
        const transaction = accounts.consent.get(ctx.url.searchParams.get('transaction') ?? '');
        if (!transaction) throw new Refusal(400, 'This connection request has expired. Start connecting again from the app.', 'CONSENT_EXPIRED');
        const csrfToken = transaction.csrf.get(session.id) ?? randomToken();
        transaction.csrf.set(session.id, csrfToken);
        void user;
        return json(200, { clientName: transaction.clientName, clientId: transaction.clientId, scopes: [...transaction.scopes], csrfToken });
      },
    },
    {
      method: 'POST',
      pattern: /^\/auth\/mcp\/consent$/,
      handler: async (ctx) => {
        const user = requireUser(ctx);
        const session = currentSession(ctx)!;
        const transaction = accounts.consent.get(ctx.url.searchParams.get('transaction') ?? '');
        if (!transaction) throw new Refusal(400, 'This connection request has expired. Start connecting again from the app.', 'CONSENT_EXPIRED');
        const body = await readJsonObject(ctx.request);
        const expected = transaction.csrf.get(session.id);
        if (expected === undefined || body.csrfToken !== expected) throw new Refusal(403, 'This connection request is not valid.', 'CONSENT_INVALID');
        accounts.consent.delete(transaction.id);
        const target = new URL(transaction.redirectUri);
        if (body.approve === true) {
          const list = accounts.connections.get(user.id) ?? [];
          list.push({ id: uuid(), clientName: transaction.clientName, scopes: [...transaction.scopes], createdAt: new Date(now()).toISOString() });
          accounts.connections.set(user.id, list);
          target.searchParams.set('code', randomToken());
        } else {
          target.searchParams.set('error', 'access_denied');
        }
        return json(200, { redirectUrl: target.toString() });
      },
    },
    {
      method: 'GET',
      pattern: /^\/auth\/mcp\/connections$/,
      handler: (ctx) => {
        if (options.connectionsOffered === false) throw new Refusal(404, 'Not found');
        return json(200, structuredClone(accounts.connections.get(requireUser(ctx).id) ?? []));
      },
    },
    {
      method: 'DELETE',
      pattern: /^\/auth\/mcp\/connections\/([^/]+)$/,
      handler: (ctx, match) => {
        if (options.connectionsOffered === false) throw new Refusal(404, 'Not found');
        const user = requireUser(ctx);
        const id = decodeURIComponent(match[1] ?? '');
        const list = accounts.connections.get(user.id) ?? [];
        if (!list.some((app) => app.id === id)) throw new Refusal(404, 'This app is not connected.');
        accounts.connections.set(user.id, list.filter((app) => app.id !== id));
        return noContent();
      },
    },
  ];

  async function route(ctx: Ctx): Promise<Response> {
    const path = ctx.url.pathname;
    const candidates = routes.filter((r) => r.pattern.test(path));
    if (candidates.length === 0) {
      const method = ctx.request.method;
      const api = path.startsWith('/api/') || path.startsWith('/auth/');
      if (options.staticDir !== undefined && !api && (method === 'GET' || method === 'HEAD')) {
        const file = await serveStatic(options.staticDir, path, method);
        if (file) return file;
      }
      throw new Refusal(404, 'Not found');
    }
    const chosen = candidates.find((r) => r.method === ctx.request.method);
    if (!chosen) throw new Refusal(405, 'Method not allowed');
    if (!SAFE_METHODS.has(ctx.request.method) && !chosen.xsrfExempt) {
      const cookie = ctx.cookies.get(XSRF_COOKIE);
      const header = ctx.request.headers.get('X-XSRF-TOKEN');
      if (cookie === undefined || header === null || safeDecode(cookie) !== header) {
        throw new Refusal(403, 'The request could not be verified. Reload and try again.', 'XSRF_INVALID');
      }
    }
    return chosen.handler(ctx, chosen.pattern.exec(path)!);
  }

  function finish(ctx: Ctx, response: Response): Response {
    const headers = new Headers(response.headers);
    headers.set('X-Request-ID', uuid());
    // Every client gets an anti-forgery token before its first state-changing call.
    const setsXsrf = ctx.setCookies.some((c) => c.startsWith(`${XSRF_COOKIE}=`));
    if (!ctx.cookies.has(XSRF_COOKIE) && !setsXsrf) ctx.setCookies.push(setCookie(XSRF_COOKIE, randomToken(), { secure: ctx.secure }));
    for (const cookie of ctx.setCookies) headers.append('Set-Cookie', cookie);
    return new Response(response.body, { status: response.status, headers });
  }

  async function handle(request: Request): Promise<Response> {
    const url = new URL(request.url);
    const record: RequestRecord = { method: request.method, path: url.pathname, search: url.search, status: 'aborted' };
    log.push(record);
    const ctx: Ctx = { request, url, cookies: requestCookies(request), setCookies: [], secure: url.protocol === 'https:' };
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
    if (fault?.delayMs) await sleep(fault.delayMs, request.signal);
    if (fault?.hang) await waitForAbort(request.signal);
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
    resetCursors: (accountId) => workspace(accountId).resetCursors(),
    fail: (rule) => faults.add(rule),
    clearFaults: () => faults.clear(),
    mailbox: () => accounts.mailbox,
    approveDesktopSignIn(id, userId) {
      const pending = accounts.desktopSignIns.get(id);
      if (!pending) throw new Error(`No desktop sign-in ${id} is waiting`);
      if (!accounts.users.has(userId)) throw new Error(`No user ${userId}`);
      pending.approved = { userId, code: randomToken() };
      return pending.approved.code;
    },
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
        return await handle(request);
      } catch (error) {
        if (error instanceof DroppedConnection) throw new TypeError('fetch failed', { cause: error });
        throw error;
      }
    },
    control,
  };
}
