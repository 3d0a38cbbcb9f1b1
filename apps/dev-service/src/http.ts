// Small helpers for the service's replies and cookies.

type HeaderInit = ConstructorParameters<typeof Headers>[0];

export interface RefusalBody {
  message: string;
  code?: string;
  accountId?: string;
}

/** A refusal the handlers throw; the router turns it into the JSON reply. */
export class Refusal extends Error {
  readonly status: number;
  readonly code?: string;
  readonly accountId?: string;
  readonly headers: Record<string, string>;

  constructor(
    status: number,
    message: string,
    code?: string,
    extra: { accountId?: string; headers?: Record<string, string> } = {},
  ) {
    super(message);
    this.status = status;
    if (code !== undefined) this.code = code;
    if (extra.accountId !== undefined) this.accountId = extra.accountId;
    this.headers = extra.headers ?? {};
  }

  body(): RefusalBody {
    return {
      message: this.message,
      ...(this.code !== undefined ? { code: this.code } : {}),
      ...(this.accountId !== undefined ? { accountId: this.accountId } : {}),
    };
  }
}

export function json(status: number, body: unknown, headers: HeaderInit = {}): Response {
  const out = new Headers(headers);
  out.set('Content-Type', 'application/json; charset=utf-8');
  return new Response(JSON.stringify(body), { status, headers: out });
}

export function noContent(headers: HeaderInit = {}): Response {
  return new Response(null, { status: 204, headers });
}

export function html(status: number, body: string, headers: HeaderInit = {}): Response {
  const out = new Headers(headers);
  out.set('Content-Type', 'text/html; charset=utf-8');
  return new Response(body, { status, headers: out });
}

export function redirect(location: string): Response {
  return new Response(null, { status: 303, headers: { Location: location } });
}

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

/** The request's cookies by name (the first of each name wins, as servers usually read them). */
export function requestCookies(request: Request): Map<string, string> {
  const cookies = new Map<string, string>();
  const header = request.headers.get('Cookie');
  if (!header) return cookies;
  for (const part of header.split(';')) {
    const eq = part.indexOf('=');
    if (eq <= 0) continue;
    const name = part.slice(0, eq).trim();
    if (!cookies.has(name)) cookies.set(name, part.slice(eq + 1).trim());
  }
  return cookies;
}

export interface CookieOptions {
  path?: string;
  httpOnly?: boolean;
  secure: boolean;
  maxAge?: number;
}

export function setCookie(name: string, value: string, options: CookieOptions): string {
  const parts = [`${name}=${value}`, `Path=${options.path ?? '/'}`, 'SameSite=Lax'];
  if (options.maxAge !== undefined) parts.push(`Max-Age=${options.maxAge}`);
  if (options.httpOnly) parts.push('HttpOnly');
  if (options.secure) parts.push('Secure');
  return parts.join('; ');
}

export function clearCookie(name: string, options: Omit<CookieOptions, 'maxAge'>): string {
  return `${setCookie(name, '', { ...options, maxAge: 0 })}; Expires=Thu, 01 Jan 1970 00:00:00 GMT`;
}

/** Reads a JSON object body; anything else is a 400. */
export async function readJsonObject(request: Request): Promise<Record<string, unknown>> {
  let parsed: unknown;
  try {
    parsed = JSON.parse(await request.text());
  } catch {
    throw new Refusal(400, 'The request body is not valid JSON.', 'INVALID_REQUEST');
  }
  if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) {
    throw new Refusal(400, 'The request body must be a JSON object.', 'INVALID_REQUEST');
  }
  return parsed as Record<string, unknown>;
}

/**
 * The abort signal the caller of fetch(input, init) holds. A Request built from another follows
 * that signal only through a weak link, which a garbage collection can drop while the request
 * waits, so whatever waits for the caller to give up listens to this one.
 */
export function callerSignal(input: string | URL | Request, init?: RequestInit): AbortSignal | undefined {
  return init?.signal ?? (input instanceof Request ? input.signal : undefined);
}

export function sleep(ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) return reject(signal.reason);
    const timer = setTimeout(() => {
      signal?.removeEventListener('abort', onAbort);
      resolve();
    }, ms);
    const onAbort = () => {
      clearTimeout(timer);
      reject(signal?.reason);
    };
    signal?.addEventListener('abort', onAbort, { once: true });
  });
}

export function textField(body: Record<string, unknown>, name: string): string {
  const value = body[name];
  if (typeof value !== 'string') throw new Refusal(400, `The field ${name} is required.`, 'INVALID_REQUEST');
  return value;
}

/** Keeps a destination on this site: a plain absolute path, never another origin. */
export function safeDestination(value: unknown, fallback: string): string {
  if (typeof value !== 'string' || !value.startsWith('/') || value.startsWith('//') || value.includes('\\'))
    return fallback;
  return value;
}
