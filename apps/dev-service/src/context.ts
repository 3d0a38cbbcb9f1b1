// What the route modules share: the service's options and state, the request
// context each handler gets, and the session helpers every area needs.
import { Accounts, type Session, type SignInMethod, type User } from './accounts';
import { escapeHtml, html, Refusal, setCookie } from './http';
import { randomToken } from './random';
import { AccountWorkspace, type SyncProtocol } from './workspaces';

export const SESSION_COOKIE = 'quorv_session';
export const XSRF_COOKIE = 'XSRF-TOKEN';
export const DESKTOP_COOKIE = 'quorv_desktop';
const SESSION_MAX_AGE = 30 * 24 * 3600;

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

/** One request as a handler sees it; handlers add the reply's cookies to `setCookies`. */
export interface Ctx {
  request: Request;
  url: URL;
  cookies: Map<string, string>;
  setCookies: string[];
  secure: boolean;
}

export type Handler = (ctx: Ctx, match: RegExpExecArray) => Promise<Response> | Response;

export interface Route {
  method: string;
  pattern: RegExp;
  handler: Handler;
  /** Reached without the anti-forgery header: the first contact of a fresh client, or a page link. */
  xsrfExempt?: boolean;
}

export interface ServiceContext {
  readonly options: DevServiceOptions;
  readonly now: () => number;
  readonly providers: Providers;
  /** Seconds before another email code may be asked for the same address. */
  readonly resendAfter: number;
  readonly accounts: Accounts;
  /** The account's workspace, created empty on first use. */
  workspace(accountId: string): AccountWorkspace;
  sessionCookies(sessionId: string, secure: boolean): string[];
  signIn(ctx: Ctx, userId: string): void;
  currentSession(ctx: Ctx): Session | undefined;
  /** The signed-in user; 401 without a session, ACCOUNT_DELETED for a deleted account. */
  requireUser(ctx: Ctx): User;
  deleteAccount(userId: string): void;
  addMethod(user: User, method: SignInMethod): void;
  /** The page that stands in for a provider's or the browser's sign-in: one link per user. */
  devChooserPage(title: string, links: { label: string; href: string }[]): Response;
  userChoices(base: string): { label: string; href: string }[];
  chosenUser(url: URL, method: SignInMethod): User;
  /** The browser side of a desktop sign-in finished: answers the code of the return link. */
  approveDesktopSignIn(id: string, userId: string): string;
}

export function createServiceContext(options: DevServiceOptions): ServiceContext {
  const now = options.now ?? Date.now;
  const providers: Providers = { google: true, apple: true, email: true, ...options.providers };
  const resendAfter = options.resendAfterSeconds ?? 30;
  const accounts = new Accounts();
  const workspaces = new Map<string, AccountWorkspace>();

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

  function currentSession(ctx: Ctx): Session | undefined {
    const id = ctx.cookies.get(SESSION_COOKIE);
    return id === undefined ? undefined : accounts.sessions.get(id);
  }

  return {
    options,
    now,
    providers,
    resendAfter,
    accounts,
    workspace,
    sessionCookies,
    signIn(ctx, userId) {
      const session = accounts.openSession(userId);
      ctx.setCookies.push(...sessionCookies(session.id, ctx.secure));
    },
    currentSession,
    requireUser(ctx) {
      const session = currentSession(ctx);
      const user = session && accounts.users.get(session.userId);
      if (!user) throw new Refusal(401, 'Your session has ended. Sign in again.');
      if (user.deleted)
        throw new Refusal(410, 'This account has been deleted.', 'ACCOUNT_DELETED', { accountId: user.id });
      return user;
    },
    deleteAccount(userId) {
      const user = accounts.users.get(userId);
      if (!user) return;
      user.deleted = true;
      workspaces.delete(userId);
      accounts.connections.delete(userId);
    },
    addMethod(user, method) {
      if (!user.methods.includes(method)) user.methods.push(method);
    },
    devChooserPage(title, links) {
      const items = links.map((l) => `<li><a href="${escapeHtml(l.href)}">${escapeHtml(l.label)}</a></li>`).join('');
      return html(
        200,
        `<!doctype html><meta charset="utf-8"><title>${escapeHtml(title)}</title><h1>${escapeHtml(title)}</h1><ul>${items}</ul>`,
      );
    },
    userChoices(base) {
      const live = [...accounts.users.values()].filter((u) => !u.deleted);
      return [
        ...live.map((u) => ({
          label: `Continue as ${u.name} (${u.email})`,
          href: `${base}&user=${encodeURIComponent(u.id)}`,
        })),
        { label: 'Continue as a new user', href: `${base}&user=new` },
      ];
    },
    chosenUser(url, method) {
      const chosen = url.searchParams.get('user');
      if (chosen === 'new' || chosen === null) return accounts.createUser({ methods: [method] });
      const user = accounts.users.get(chosen);
      if (!user || user.deleted) throw new Refusal(400, 'Unknown user.');
      return user;
    },
    approveDesktopSignIn(id, userId) {
      const pending = accounts.desktopSignIns.get(id);
      if (!pending) throw new Error(`No desktop sign-in ${id} is waiting`);
      if (!accounts.users.has(userId)) throw new Error(`No user ${userId}`);
      pending.approved = { userId, code: randomToken() };
      return pending.approved.code;
    },
  };
}
