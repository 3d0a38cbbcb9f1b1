// The one road from the web application to the service. In a browser it is a
// plain fetch with the page's cookies; in the desktop main window the page has
// no network access to the service, so every call goes through the shell's
// `request` command and the reply is rebuilt here.
import { desktopBridge, type DesktopMethod, type DesktopRequestBridge } from './desktop';

export const SYNC_TIMEOUT_MS = 15_000;
const FEATURES_HEADER = 'Quorvanel-Features';
const FEATURES = 'task-attempts';

export interface ApiErrorInit {
  status: number;
  message: string;
  code?: string;
  accountId?: string;
  requestId?: string;
  retryAfterMs?: number;
}

/** A refusal of the service: what callers branch on. */
export class ApiError extends Error {
  override readonly name = 'ApiError';
  readonly status: number;
  readonly code?: string;
  readonly accountId?: string;
  readonly requestId?: string;
  readonly retryAfterMs?: number;

  constructor(init: ApiErrorInit) {
    super(init.message);
    this.status = init.status;
    if (init.code !== undefined) this.code = init.code;
    if (init.accountId !== undefined) this.accountId = init.accountId;
    if (init.requestId !== undefined) this.requestId = init.requestId;
    if (init.retryAfterMs !== undefined) this.retryAfterMs = init.retryAfterMs;
  }
}

export function isApiError(value: unknown): value is ApiError {
  return value instanceof ApiError;
}

/** The shell's answer to a call outside its route list: the service was never asked. */
export const ROUTE_NOT_PERMITTED = 'API route not permitted';

/** A call the desktop shell refused because its route list leaves the route to the browser. */
export function isRouteRefusal(value: unknown): boolean {
  // The shell's refusals arrive as plain errors; a reply of the service is an ApiError whatever it says.
  return value instanceof Error && !isApiError(value) && value.message === ROUTE_NOT_PERMITTED;
}

export interface ApiFetchOptions {
  method?: string;
  headers?: Record<string, string> | Headers | [string, string][];
  /** JSON text. The browser path passes anything fetch accepts; the desktop path only text. */
  body?: unknown;
  signal?: AbortSignal;
}

/** The API base is empty: browser requests go to the page's own origin. */
export function apiUrl(path: string): string {
  return path;
}

/** A fresh abort signal for one sync, session, sign-out or deletion call. */
export function syncTimeoutSignal(timeoutMs: number = SYNC_TIMEOUT_MS): AbortSignal {
  // Built on setTimeout rather than AbortSignal.timeout so that tests with fake timers drive it.
  const controller = new AbortController();
  setTimeout(() => controller.abort(new DOMException('The operation timed out.', 'TimeoutError')), timeoutMs);
  return controller.signal;
}

/**
 * Retry-After in milliseconds: digits are seconds, anything else an HTTP date
 * (never negative); a value that reads as no number gives nothing.
 */
export function retryAfterMs(value: string | null | undefined, now: number = Date.now()): number | undefined {
  if (value === null || value === undefined) return undefined;
  const text = value.trim();
  if (/^\d+$/.test(text)) return Number(text) * 1000;
  const at = Date.parse(text);
  if (Number.isNaN(at)) return undefined;
  return Math.max(0, at - now);
}

/** The XSRF-TOKEN cookie's value as the page sees it, percent-decoded. */
function xsrfToken(): string | undefined {
  const cookies = (globalThis as { document?: { cookie?: unknown } }).document?.cookie;
  if (typeof cookies !== 'string' || cookies === '') return undefined;
  for (const entry of cookies.split('; ')) {
    if (!entry.startsWith('XSRF-TOKEN=')) continue;
    const raw = entry.slice('XSRF-TOKEN='.length);
    try {
      return decodeURIComponent(raw);
    } catch {
      return raw;
    }
  }
  return undefined;
}

function buildHeaders(callerHeaders: ApiFetchOptions['headers']): Headers {
  const headers = new Headers(callerHeaders);
  const token = xsrfToken();
  if (token !== undefined) {
    try {
      headers.set('X-XSRF-TOKEN', token);
    } catch {
      // A cookie value that is not a valid header value is left out, as the shell does.
    }
  }
  headers.set(FEATURES_HEADER, FEATURES);
  return headers;
}

function dispatchWindowEvent(event: Event): void {
  const target = (globalThis as { window?: EventTarget }).window ?? (globalThis as unknown as EventTarget);
  if (typeof target.dispatchEvent === 'function') target.dispatchEvent(event);
}

/** The parts of a reply that apiFetch reads, alike for both paths. */
interface Reply {
  status: number;
  retryAfter: string | null;
  requestId: string | null;
  text(): Promise<string>;
}

async function browserExchange(path: string, options: ApiFetchOptions, headers: Headers): Promise<Reply> {
  const init: RequestInit = { method: options.method ?? 'GET', headers, credentials: 'include' };
  if (options.body !== undefined) init.body = options.body as BodyInit;
  if (options.signal !== undefined) init.signal = options.signal;
  const response = await fetch(apiUrl(path), init);
  return {
    status: response.status,
    retryAfter: response.headers.get('Retry-After'),
    requestId: response.headers.get('X-Request-ID'),
    text: () => response.text(),
  };
}

/** A random UUID; built from random bytes where the page is not a secure context and lacks randomUUID. */
export function requestId(): string {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6]! & 0x0f) | 0x40;
  bytes[8] = (bytes[8]! & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

async function desktopExchange(bridge: DesktopRequestBridge, path: string, options: ApiFetchOptions): Promise<Reply> {
  const { signal } = options;
  if (signal?.aborted) throw signal.reason;
  const id = requestId();
  const cancel = () => bridge.cancelRequest(id);
  signal?.addEventListener('abort', cancel, { once: true });
  try {
    const { body } = options;
    if (body !== undefined && body !== null && typeof body !== 'string') {
      throw new Error('Desktop requests require JSON bodies');
    }
    const reply = await bridge.request({
      id,
      path,
      // The shell checks the method against its route list; an unknown one is refused there.
      method: (options.method ?? 'GET') as DesktopMethod,
      ...(typeof body === 'string' ? { body } : {}),
    });
    if (signal?.aborted) throw signal.reason;
    const text = reply.status === 204 ? '' : String(reply.body ?? '');
    return {
      status: reply.status,
      retryAfter: typeof reply.retryAfter === 'string' ? reply.retryAfter : null,
      // The shell passes no response headers beyond Retry-After.
      requestId: null,
      text: async () => text,
    };
  } finally {
    signal?.removeEventListener('abort', cancel);
  }
}

function readRefusal(text: string): Record<string, unknown> {
  try {
    const parsed: unknown = JSON.parse(text);
    return parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed)
      ? (parsed as Record<string, unknown>)
      : {};
  } catch {
    return {};
  }
}

function nonEmptyText(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

/**
 * Calls the service at `path` (absolute, with its query) and answers the parsed
 * JSON body, or undefined for 204. A refusal fails with an ApiError; a 401
 * fires "session-expired" and a refusal naming a deleted account fires
 * "account-deleted" before the call fails.
 */
export async function apiFetch<T = unknown>(path: string, options: ApiFetchOptions = {}): Promise<T> {
  const bridge = desktopBridge();
  const reply = bridge
    ? await desktopExchange(bridge, path, options)
    : await browserExchange(path, options, buildHeaders(options.headers));

  if (reply.status === 401) dispatchWindowEvent(new Event('session-expired'));

  if (reply.status < 200 || reply.status > 299) {
    const refusal = readRefusal(await reply.text());
    const code = nonEmptyText(refusal.code);
    const accountId = nonEmptyText(refusal.accountId);
    if (code === 'ACCOUNT_DELETED' && accountId !== undefined) {
      dispatchWindowEvent(new CustomEvent('account-deleted', { detail: accountId }));
    }
    const init: ApiErrorInit = {
      status: reply.status,
      message: nonEmptyText(refusal.message) ?? `Request failed (${reply.status})`,
    };
    if (code !== undefined) init.code = code;
    if (accountId !== undefined) init.accountId = accountId;
    if (reply.requestId) init.requestId = reply.requestId;
    const delay = retryAfterMs(reply.retryAfter);
    if (delay !== undefined) init.retryAfterMs = delay;
    throw new ApiError(init);
  }

  if (reply.status === 204) return undefined as T;
  return JSON.parse(await reply.text()) as T;
}
