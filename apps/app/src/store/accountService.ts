// The service calls of the sign-in, consent and connected-apps pages. None has a time-out: each
// waits on the user's own step, and the page shows what the service answers.
import { apiFetch, type ApiFetchOptions } from '@/api';

export { isApiError, isRouteRefusal } from '@/api';

export function postJson<T>(path: string, body: unknown): Promise<T> {
  return apiFetch<T>(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
}

/** Which sign-in methods the service offers, in the order it lists them. */
export type Providers = Record<string, boolean>;

export const getProviders = () => apiFetch<Providers>('/auth/providers');
export const getMethods = () => apiFetch<{ methods: string[] }>('/auth/methods');

export interface EmailCodeTicket {
  id: string;
  resendAfter: number;
}

export interface ConsentRequest {
  clientName: string;
  clientId: string;
  scopes: string[];
  csrfToken: string;
}

export interface ConnectedApp {
  id: string;
  clientName: string;
  scopes: string[];
  createdAt: string;
}

type Query = Record<string, string | number | boolean | null | undefined>;

function consentQuery(query: Query): string {
  const params = new URLSearchParams();
  for (const [key, value] of Object.entries(query)) {
    if (value === undefined) continue;
    params.append(key, value === null ? 'null' : String(value));
  }
  const text = params.toString();
  return text ? `?${text}` : '';
}

export const consentPath = (query: Query): string => `/auth/mcp/consent${consentQuery(query)}`;
export const consentPostPath = consentPath;

export const getConsentRequest = (query: Query, options?: ApiFetchOptions) =>
  apiFetch<ConsentRequest>(consentPath(query), options);

export const answerConsent = (
  answer: { approve: boolean; csrfToken: string },
  query: Query,
  options?: ApiFetchOptions,
) =>
  apiFetch<{ redirectUrl?: unknown }>(consentPostPath(query), {
    ...options,
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(answer),
  });

export const listConnections = (options?: ApiFetchOptions) =>
  apiFetch<ConnectedApp[]>('/auth/mcp/connections', options);

/** The path of one connected application; the id is encoded so it can only name one entry. */
export const connectionPath = (id: string): string => `/auth/mcp/connections/${encodeURIComponent(id)}`;

export const disconnectConnection = (id: string, options?: ApiFetchOptions) =>
  apiFetch<void>(connectionPath(id), { ...options, method: 'DELETE' });

/** Who is signed in on the service, as its session endpoint answers (no time-out). */
export const getSessionUser = () => apiFetch<{ name?: unknown }>('/auth/session');
