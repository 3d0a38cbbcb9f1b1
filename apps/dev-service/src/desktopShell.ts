// A stand-in for the desktop shell's side of the bridge, for in-process tests of
// the web application: `request` applies the shell's checks (identifier, path,
// route allow-list, body, requests in flight) in the shell's order and with its
// texts, holds the session cookies itself (the page never sees them), sends the
// shell's headers and answers {status, body, retryAfter}. `login` runs the
// desktop sign-in against the service with a throwaway jar.
import type { FetchLike } from './browserClient';
import { CookieJar } from './cookieJar';
import { pkceChallenge, randomToken } from './random';

export interface DesktopRequest {
  id: string;
  path: string;
  method: string;
  body?: string | null;
}

export interface DesktopReply {
  status: number;
  body: string;
  retryAfter?: string;
}

export interface DesktopShellOptions {
  /** The API origin the shell was built with. */
  origin: string;
  fetch: FetchLike;
  /** The browser half of the sign-in: given the sign-in page's address, answers the return link's code. */
  browser?: (loginURL: string) => Promise<string>;
  /** Wait between exchange attempts answered 429. */
  exchangeRetryMs?: number;
}

export interface LoginState {
  status: 'waiting' | 'idle';
}

export const MAX_IN_FLIGHT_REQUESTS = 32;
export const MAX_REQUEST_BODY = 4_194_304;
const PLACEHOLDER_BASE = 'https://api.invalid/';
const FEATURES = 'task-attempts';

// Word characters in the Unicode sense, as the shell's pattern reads them. The two joiners are
// allowed one by one, not as a joined sequence.
/* eslint-disable no-misleading-character-class */
const ID_PATTERN = /^[\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\u200C\u200D-]{1,64}$/u;
const TOKEN_PATTERN = /^[\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\u200C\u200D-]{43}$/u;
/* eslint-enable no-misleading-character-class */
const METHOD_TOKEN = /^[!#$%&'*+.^_`|~0-9A-Za-z-]+$/;

export const API_ROUTE_RULES: readonly { pattern: RegExp; methods: readonly string[] }[] = [
  { pattern: /^\/api\/account\/(deletion|deletion-status)$/, methods: ['POST'] },
  { pattern: /^\/auth\/session$/, methods: ['GET'] },
  { pattern: /^\/auth\/preferences$/, methods: ['GET', 'PUT'] },
  { pattern: /^\/auth\/(providers|methods)$/, methods: ['GET'] },
  { pattern: /^\/auth\/methods\/(email|google|apple)$/, methods: ['POST'] },
  { pattern: /^\/auth\/email\/verify$/, methods: ['POST'] },
  { pattern: /^\/auth\/logout$/, methods: ['POST'] },
  { pattern: /^\/api\/workspace$/, methods: ['GET'] },
  { pattern: /^\/api\/workspace\/changes$/, methods: ['GET'] },
  { pattern: /^\/api\/workspace\/sync\/actions$/, methods: ['POST'] },
  { pattern: /^\/api\/workspace\/actions$/, methods: ['POST'] },
  { pattern: /^\/api\/(todos|labels|lists)$/, methods: ['GET', 'POST'] },
  { pattern: /^\/api\/todos\/[0-9a-f-]{36}$/, methods: ['PUT', 'DELETE'] },
  { pattern: /^\/api\/lists\/[0-9a-f-]{36}$/, methods: ['DELETE'] },
];

/** The resolved path when `path` is a plain path that survives resolution unchanged, else nothing. */
export function checkApiPath(path: string): string | undefined {
  let url: URL;
  try {
    url = new URL(path, PLACEHOLDER_BASE);
  } catch {
    return undefined;
  }
  if (url.origin !== new URL(PLACEHOLDER_BASE).origin) return undefined;
  const withoutFragment = url.href.replace(/#.*$/s, '');
  const rebuilt = url.pathname + (withoutFragment.includes('?') ? `?${url.search.slice(1)}` : '');
  if (rebuilt !== path || url.hash !== '' || url.href.includes('#')) return undefined;
  for (const name of url.searchParams.keys()) if (name === 'token') return undefined;
  return url.pathname;
}

export function routePermitted(path: string, method: string): boolean {
  return API_ROUTE_RULES.some((rule) => rule.pattern.test(path) && rule.methods.includes(method));
}

function bodyValid(body: string, method: string): boolean {
  if (Buffer.byteLength(body, 'utf8') > MAX_REQUEST_BODY || method === 'GET') return false;
  try {
    JSON.parse(body);
    return true;
  } catch {
    return false;
  }
}

/** First come, first served read-write lock: "/auth/" requests run alone. */
export class RequestGate {
  private readers = 0;
  private writer = false;
  private queue: { exclusive: boolean; grant: () => void }[] = [];

  acquire(exclusive: boolean): Promise<() => void> {
    return new Promise((resolve) => {
      this.queue.push({
        exclusive,
        grant: () => {
          let released = false;
          resolve(() => {
            if (released) return;
            released = true;
            if (exclusive) this.writer = false;
            else this.readers -= 1;
            this.pump();
          });
        },
      });
      this.pump();
    });
  }

  private pump(): void {
    while (this.queue.length > 0) {
      const next = this.queue[0]!;
      if (next.exclusive ? this.writer || this.readers > 0 : this.writer) return;
      this.queue.shift();
      if (next.exclusive) this.writer = true;
      else this.readers += 1;
      next.grant();
    }
  }
}

class ShellFailure extends Error {}

export class DesktopShell {
  readonly jar = new CookieJar();
  readonly gate = new RequestGate();
  private readonly inFlight = new Map<string, AbortController>();
  private loginCancel: AbortController | undefined;
  private readonly loginListeners = new Set<(state: LoginState) => void>();
  private readonly origin: URL;

  constructor(private readonly options: DesktopShellOptions) {
    this.origin = new URL(options.origin);
  }

  get inFlightCount(): number {
    return this.inFlight.size;
  }

  /** The `request` command. Fails with the shell's texts as error messages. */
  async request(value: DesktopRequest): Promise<DesktopReply> {
    if (
      value === null ||
      typeof value !== 'object' ||
      typeof value.id !== 'string' ||
      typeof value.path !== 'string' ||
      typeof value.method !== 'string'
    ) {
      throw new Error('invalid args `value` for command `request`');
    }
    const { id, path, method } = value;
    const body = value.body ?? undefined;
    if (!ID_PATTERN.test(id)) throw new Error('Invalid desktop request');
    const resolvedPath = checkApiPath(path);
    if (resolvedPath === undefined) throw new Error('Invalid API path');
    if (!routePermitted(resolvedPath, method)) throw new Error('API route not permitted');
    if (body !== undefined && (typeof body !== 'string' || !bodyValid(body, method)))
      throw new Error('Invalid API body');
    if (path === '/auth/logout') this.loginCancel?.abort();
    if (this.inFlight.has(id) || this.inFlight.size >= MAX_IN_FLIGHT_REQUESTS) throw new Error('Too many requests');
    const cancel = new AbortController();
    this.inFlight.set(id, cancel);
    try {
      return await Promise.race([
        this.exchange(this.jar, path, method, body, cancel.signal, true),
        new Promise<never>((_, reject) => {
          cancel.signal.addEventListener('abort', () => reject(new Error('Request cancelled')), { once: true });
        }),
      ]);
    } finally {
      this.inFlight.delete(id);
    }
  }

  /** The `cancel_request` command: fire and forget. */
  cancelRequest(id: string): void {
    this.inFlight.get(id)?.abort();
  }

  /** One exchange with the service through a jar, the shell's headers and the gate. */
  private async exchange(
    jar: CookieJar,
    path: string,
    method: string,
    body: string | undefined,
    signal: AbortSignal,
    persistent: boolean,
  ): Promise<DesktopReply> {
    const release = await this.gate.acquire(path.startsWith('/auth/'));
    try {
      let url: URL;
      try {
        url = new URL(path, this.origin);
      } catch {
        throw new ShellFailure('Invalid API path');
      }
      if (url.origin !== this.origin.origin) throw new ShellFailure('Foreign backend origin');
      const headers = new Headers({
        Accept: 'application/json',
        Origin: this.origin.origin,
        'Quorvanel-Features': FEATURES,
      });
      if (body !== undefined) headers.set('Content-Type', 'application/json');
      const xsrf = jar.get(url, 'XSRF-TOKEN');
      if (xsrf !== undefined) {
        try {
          headers.set('X-XSRF-TOKEN', decodeURIComponent(xsrf));
        } catch {
          // Not UTF-8 once decoded, or not a header value: left out.
        }
      }
      const cookie = jar.header(url);
      if (cookie !== '') headers.set('Cookie', cookie);
      if (!METHOD_TOKEN.test(method)) throw new ShellFailure('Invalid method');
      let response: Response;
      try {
        response = await this.options.fetch(url, { method, headers, signal, ...(body !== undefined ? { body } : {}) });
      } catch {
        throw new ShellFailure('Network request failed');
      }
      jar.storeAll(url, response.headers);
      if (
        persistent &&
        path === '/auth/logout' &&
        ((response.status >= 200 && response.status <= 299) || response.status === 401)
      ) {
        jar.clear();
      }
      let text: string;
      try {
        text = await response.text();
      } catch {
        throw new ShellFailure('Network request failed');
      }
      const retryAfter = response.headers.get('Retry-After');
      return {
        status: response.status,
        body: text,
        ...(retryAfter !== null && /^[\x20-\x7E\t]*$/.test(retryAfter) ? { retryAfter } : {}),
      };
    } finally {
      release();
    }
  }

  onLogin(listener: (state: LoginState) => void): () => void {
    this.loginListeners.add(listener);
    return () => this.loginListeners.delete(listener);
  }

  private emitLogin(state: LoginState): void {
    for (const listener of this.loginListeners) listener(state);
  }

  /** The `login` command: the browser sign-in, ending with the session's cookies in this shell's jar. */
  async login(): Promise<null> {
    if (this.loginCancel) throw new Error('Sign-in is already in progress');
    const cancel = new AbortController();
    this.loginCancel = cancel;
    try {
      await Promise.race([
        this.signIn(cancel.signal),
        new Promise<never>((_, reject) => {
          cancel.signal.addEventListener(
            'abort',
            () => reject(new Error('Sign-in cancelled or timed out. Your local work is saved.')),
            { once: true },
          );
        }),
      ]);
      return null;
    } finally {
      // "idle" before the slot is free, so a sign-in started next never sees this one's "idle".
      this.emitLogin({ status: 'idle' });
      this.loginCancel = undefined;
    }
  }

  cancelLogin(): void {
    this.loginCancel?.abort();
  }

  private async signIn(signal: AbortSignal): Promise<void> {
    const jar = new CookieJar();
    const verifier = randomToken();
    const challenge = pkceChallenge(verifier);
    const start = await this.exchange(
      jar,
      '/auth/desktop/start',
      'POST',
      JSON.stringify({ callback: true, challenge, chooser: true }),
      signal,
      false,
    );
    if (start.status !== 200) throw new Error('Could not start sign-in. Check your connection and try again.');
    let reply: { id?: unknown; loginURL?: unknown };
    try {
      reply = JSON.parse(start.body) as typeof reply;
    } catch {
      throw new Error('Invalid sign-in response');
    }
    const { id, loginURL } = reply;
    if (typeof id !== 'string' || typeof loginURL !== 'string' || !TOKEN_PATTERN.test(id))
      throw new Error('Invalid sign-in response');
    const expected = new URL('/auth/desktop/login', this.origin);
    expected.searchParams.set('id', id);
    try {
      if (new URL(loginURL).searchParams.get('chooser') === '1') expected.searchParams.append('chooser', '1');
    } catch {
      throw new Error('Invalid sign-in response');
    }
    if (loginURL !== expected.toString()) throw new Error('Invalid sign-in response');
    if (!this.options.browser) throw new Error('Could not open the browser');
    this.emitLogin({ status: 'waiting' });
    const code = await this.options.browser(loginURL);
    const exchangeBody = JSON.stringify({ code, id, verifier });
    for (;;) {
      if (signal.aborted) return;
      const answer = await this.exchange(jar, '/auth/desktop/exchange', 'POST', exchangeBody, signal, false);
      if (answer.status === 204) break;
      if (answer.status !== 429) throw new Error('Sign-in expired or failed. Please try again.');
      await new Promise((resolve) => setTimeout(resolve, this.options.exchangeRetryMs ?? 2000));
    }
    const release = await this.gate.acquire(true);
    try {
      this.jar.replaceWith(jar);
    } finally {
      release();
    }
  }

  /** The slice of the main window's bridge object that the API client and sign-in use. */
  bridge() {
    return {
      request: (value: DesktopRequest) => this.request(value),
      cancelRequest: (id: string) => this.cancelRequest(id),
      login: () => this.login(),
      cancelLogin: () => this.cancelLogin(),
      onLogin: (listener: (state: LoginState) => void) => this.onLogin(listener),
    };
  }
}

export function createDesktopShell(options: DesktopShellOptions): DesktopShell {
  return new DesktopShell(options);
}
