// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { ApiError, ROUTE_NOT_PERMITTED, apiFetch, requestId, retryAfterMs, syncTimeoutSignal } from './apiFetch';
import type { DesktopReply, DesktopRequest, DesktopRequestBridge } from './desktop';

interface ServedReply {
  status: number;
  body?: string;
  retryAfter?: string;
  requestId?: string;
}

type Path = 'browser' | 'desktop';

/** Makes the next call answer `reply` on the chosen path; returns what was sent. */
function serve(path: Path, reply: ServedReply) {
  const sent: { browser: Request[]; desktop: DesktopRequest[] } = { browser: [], desktop: [] };
  if (path === 'browser') {
    vi.stubGlobal(
      'fetch',
      vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
        sent.browser.push(new Request(new URL(String(input), 'http://localhost/'), init));
        const headers = new Headers();
        if (reply.retryAfter !== undefined) headers.set('Retry-After', reply.retryAfter);
        if (reply.requestId !== undefined) headers.set('X-Request-ID', reply.requestId);
        const nullBody = reply.status === 204;
        return new Response(nullBody ? null : (reply.body ?? ''), { status: reply.status, headers });
      }),
    );
  } else {
    const bridge: DesktopRequestBridge = {
      request: vi.fn(async (request: DesktopRequest): Promise<DesktopReply> => {
        sent.desktop.push(request);
        return {
          status: reply.status,
          body: reply.body ?? '',
          ...(reply.retryAfter !== undefined ? { retryAfter: reply.retryAfter } : {}),
        };
      }),
      cancelRequest: vi.fn(),
    };
    vi.stubGlobal('quorvDesktop', bridge);
  }
  return sent;
}

function listen(name: string) {
  const seen: Event[] = [];
  const listener = (event: Event) => seen.push(event);
  window.addEventListener(name, listener);
  return { seen, stop: () => window.removeEventListener(name, listener) };
}

async function refusal(promise: Promise<unknown>): Promise<ApiError> {
  const error = await promise.then(
    () => undefined,
    (reason: unknown) => reason,
  );
  expect(error).toBeInstanceOf(ApiError);
  return error as ApiError;
}

const NOW = Date.parse('2026-03-02T10:00:00.000Z');

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  document.cookie = 'XSRF-TOKEN=; expires=Thu, 01 Jan 1970 00:00:00 GMT; path=/';
});

describe.each<Path>(['browser', 'desktop'])('refusals on the %s path', (path) => {
  it.each<{ name: string; reply: ServedReply; expected: Partial<ApiError> & { retryAfterMs?: number | undefined } }>([
    {
      name: 'a coded conflict keeps the message and code',
      reply: { status: 409, body: JSON.stringify({ message: 'The workspace changed.', code: 'REVISION_CONFLICT' }) },
      expected: { status: 409, message: 'The workspace changed.', code: 'REVISION_CONFLICT', retryAfterMs: undefined },
    },
    {
      name: 'a 503 with an HTML body falls back to the status text',
      reply: { status: 503, body: '<html><body>Service Unavailable</body></html>' },
      expected: { status: 503, message: 'Request failed (503)', code: undefined },
    },
    {
      name: 'a 408 without a body',
      reply: { status: 408 },
      expected: { status: 408, message: 'Request failed (408)', code: undefined },
    },
    {
      name: 'a 429 with Retry-After in seconds',
      reply: { status: 429, body: '{"message":"Slow down"}', retryAfter: '120' },
      expected: { status: 429, message: 'Slow down', retryAfterMs: 120_000 },
    },
    {
      name: 'a 500 with Retry-After as a future HTTP date',
      reply: { status: 500, body: '{}', retryAfter: new Date(NOW + 30_000).toUTCString() },
      expected: { status: 500, message: 'Request failed (500)', retryAfterMs: 30_000 },
    },
    {
      name: 'a Retry-After date in the past gives no wait',
      reply: { status: 502, retryAfter: 'Wed, 21 Oct 2015 07:28:00 GMT' },
      expected: { status: 502, retryAfterMs: 0 },
    },
    {
      name: 'a Retry-After that reads as no time is dropped',
      reply: { status: 429, retryAfter: 'soon' },
      expected: { status: 429, retryAfterMs: undefined },
    },
    {
      name: 'an empty message counts as none, a JSON array body as empty',
      reply: { status: 400, body: '[1,2]' },
      expected: { status: 400, message: 'Request failed (400)', code: undefined },
    },
    {
      name: 'an account mismatch carries the account',
      reply: { status: 409, body: JSON.stringify({ message: '', code: 'ACCOUNT_MISMATCH', accountId: 'acc-2' }) },
      expected: { status: 409, message: 'Request failed (409)', code: 'ACCOUNT_MISMATCH', accountId: 'acc-2' },
    },
  ])('$name', async ({ reply, expected }) => {
    serve(path, reply);
    const error = await refusal(apiFetch('/api/workspace'));
    expect(error.name).toBe('ApiError');
    for (const [key, value] of Object.entries(expected)) {
      expect(error[key as keyof ApiError], key).toEqual(value);
    }
  });

  it('fires "session-expired" once on a 401 before failing', async () => {
    serve(path, { status: 401, body: '{"message":"Sign in required"}' });
    const expired = listen('session-expired');
    const error = await refusal(apiFetch('/auth/session'));
    expired.stop();
    expect(error.status).toBe(401);
    expect(expired.seen).toHaveLength(1);
  });

  it.each([
    {
      name: 'with an account id',
      body: { code: 'ACCOUNT_DELETED', accountId: 'acc-9', message: 'Deleted' },
      events: ['acc-9'],
    },
    { name: 'without an account id', body: { code: 'ACCOUNT_DELETED', message: 'Deleted' }, events: [] },
    { name: 'naming an account with another code', body: { code: 'ACCOUNT_MISMATCH', accountId: 'acc-9' }, events: [] },
  ])('"account-deleted" for a refusal $name', async ({ body, events }) => {
    serve(path, { status: 410, body: JSON.stringify(body) });
    const deleted = listen('account-deleted');
    await refusal(apiFetch('/api/workspace'));
    deleted.stop();
    expect(deleted.seen.map((event) => (event as CustomEvent).detail)).toEqual(events);
  });

  it('answers the parsed body of a 2xx and nothing for a 204', async () => {
    serve(path, { status: 200, body: '{"revision":4,"tasks":[]}' });
    await expect(apiFetch('/api/workspace')).resolves.toEqual({ revision: 4, tasks: [] });
    serve(path, { status: 204, body: path === 'desktop' ? 'not json at all' : '' });
    await expect(apiFetch('/api/workspace?syncToken=t1')).resolves.toBeUndefined();
  });

  it('fails with the platform parse error for a 2xx body that is not JSON', async () => {
    serve(path, { status: 200, body: '<html></html>' });
    await expect(apiFetch('/api/workspace')).rejects.toBeInstanceOf(SyntaxError);
  });
});

describe('browser path', () => {
  it('sends the percent-decoded XSRF cookie, the features header and the page cookies', async () => {
    document.cookie = 'theme=dark; path=/';
    document.cookie = `XSRF-TOKEN=${encodeURIComponent('a/b+c=')}; path=/`;
    const sent = serve('browser', { status: 200, body: '{}' });
    await apiFetch('/api/workspace/actions', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: '{"kind":"capture"}',
    });
    const [request] = sent.browser;
    expect(request?.method).toBe('POST');
    expect(new URL(request!.url).pathname).toBe('/api/workspace/actions');
    expect(request?.headers.get('X-XSRF-TOKEN')).toBe('a/b+c=');
    expect(request?.headers.get('Quorvanel-Features')).toBe('task-attempts');
    expect(request?.headers.get('Content-Type')).toBe('application/json');
    expect(request?.credentials).toBe('include');
    await expect(request!.text()).resolves.toBe('{"kind":"capture"}');
  });

  it('sends no XSRF header without the cookie', async () => {
    const sent = serve('browser', { status: 200, body: '{}' });
    await apiFetch('/auth/session');
    expect(sent.browser[0]?.headers.has('X-XSRF-TOKEN')).toBe(false);
  });

  it('keeps the request reference of a refusal', async () => {
    serve('browser', { status: 500, body: '{"message":"Boom"}', requestId: 'req-77' });
    const error = await refusal(apiFetch('/auth/session'));
    expect(error.requestId).toBe('req-77');
  });

  it('reads no body of a 204', async () => {
    const text = vi.fn(async () => {
      throw new Error('body read');
    });
    vi.stubGlobal('fetch', async () => ({ status: 204, headers: new Headers(), text }));
    await expect(apiFetch('/auth/logout', { method: 'POST' })).resolves.toBeUndefined();
    expect(text).not.toHaveBeenCalled();
  });

  it('lets a network failure through unchanged', async () => {
    const failure = new TypeError('Failed to fetch');
    vi.stubGlobal('fetch', async () => {
      throw failure;
    });
    await expect(apiFetch('/api/workspace')).rejects.toBe(failure);
  });
});

describe('desktop path', () => {
  /** A bridge whose requests wait until the test settles them or cancels them, like the shell. */
  function pendingBridge() {
    const waiting = new Map<string, { resolve: (reply: DesktopReply) => void; reject: (error: Error) => void }>();
    const bridge = {
      request: vi.fn(
        (request: DesktopRequest) =>
          new Promise<DesktopReply>((resolve, reject) => waiting.set(request.id, { resolve, reject })),
      ),
      cancelRequest: vi.fn((id: string) => waiting.get(id)?.reject(new Error('Request cancelled'))),
    };
    vi.stubGlobal('quorvDesktop', bridge);
    return { bridge, waiting };
  }

  it('hands the call to the shell with a fresh id, the method and the body text only', async () => {
    const sent = serve('desktop', { status: 200, body: '{"ok":true}' });
    await apiFetch('/api/workspace/sync/actions', { method: 'POST', body: '{"a":1}', headers: { 'X-Custom': '1' } });
    await apiFetch('/api/workspace');
    expect(sent.desktop).toEqual([
      {
        id: expect.stringMatching(/^[0-9a-f-]{36}$/),
        path: '/api/workspace/sync/actions',
        method: 'POST',
        body: '{"a":1}',
      },
      { id: expect.stringMatching(/^[0-9a-f-]{36}$/), path: '/api/workspace', method: 'GET' },
    ]);
    expect(sent.desktop[0]?.id).not.toBe(sent.desktop[1]?.id);
  });

  it('refuses an object body before anything is sent', async () => {
    const sent = serve('desktop', { status: 200, body: '{}' });
    await expect(apiFetch('/auth/preferences', { method: 'PUT', body: { marketingOptIn: true } })).rejects.toThrow(
      'Desktop requests require JSON bodies',
    );
    expect(sent.desktop).toEqual([]);
  });

  it('passes a refusal of the shell through with its text', async () => {
    vi.stubGlobal('quorvDesktop', {
      request: async () => {
        throw new Error('API route not permitted');
      },
      cancelRequest: vi.fn(),
    });
    const error = await apiFetch('/auth/mcp/connections').catch((reason: unknown) => reason);
    expect(error).not.toBeInstanceOf(ApiError);
    expect((error as Error).message).toBe('API route not permitted');
  });

  it('knows the shell’s route refusal by the text the shell sends', () => {
    const header = readFileSync(join(import.meta.dirname, '../../../../shell/src/transport/api_proxy.hpp'), 'utf8');
    expect(header).toContain(`kRouteNotPermitted = ${JSON.stringify(ROUTE_NOT_PERMITTED)};`);
  });

  it('fails at once with the reason of a signal that already fired', async () => {
    const { bridge } = pendingBridge();
    const controller = new AbortController();
    const reason = new Error('gone');
    controller.abort(reason);
    await expect(apiFetch('/api/workspace', { signal: controller.signal })).rejects.toBe(reason);
    expect(bridge.request).not.toHaveBeenCalled();
    expect(bridge.cancelRequest).not.toHaveBeenCalled();
  });

  it('cancels the shell request with the same id when the time-out fires', async () => {
    vi.useFakeTimers();
    const { bridge } = pendingBridge();
    const call = apiFetch('/api/workspace/changes?cursor=c1', { signal: syncTimeoutSignal() });
    const outcome = call.catch((reason: unknown) => reason);
    await vi.advanceTimersByTimeAsync(14_999);
    expect(bridge.cancelRequest).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    const sentId = bridge.request.mock.calls[0]?.[0].id;
    expect(bridge.cancelRequest).toHaveBeenCalledTimes(1);
    expect(bridge.cancelRequest).toHaveBeenCalledWith(sentId);
    expect(((await outcome) as Error).message).toBe('Request cancelled');
  });

  it('fails with the signal reason when the reply lands after the abort', async () => {
    const { bridge, waiting } = pendingBridge();
    bridge.cancelRequest.mockImplementation(() => undefined);
    const controller = new AbortController();
    const call = apiFetch('/api/workspace', { signal: controller.signal });
    await vi.waitFor(() => expect(waiting.size).toBe(1));
    const reason = new Error('stopped');
    controller.abort(reason);
    [...waiting.values()][0]?.resolve({ status: 200, body: '{}' });
    await expect(call).rejects.toBe(reason);
  });

  it('stops listening to the signal once the call is over', async () => {
    const { bridge, waiting } = pendingBridge();
    const controller = new AbortController();
    const call = apiFetch('/api/workspace', { signal: controller.signal });
    await vi.waitFor(() => expect(waiting.size).toBe(1));
    [...waiting.values()][0]?.resolve({ status: 200, body: '{"revision":1}' });
    await expect(call).resolves.toEqual({ revision: 1 });
    controller.abort();
    expect(bridge.cancelRequest).not.toHaveBeenCalled();
  });

  it('never reports a request reference', async () => {
    serve('desktop', { status: 500, body: '{"message":"Boom"}', requestId: 'req-1' });
    const error = await refusal(apiFetch('/auth/session'));
    expect(error.requestId).toBeUndefined();
  });
});

describe('retryAfterMs', () => {
  it.each<[string | null, number | undefined]>([
    ['0', 0],
    ['30', 30_000],
    [' 7 ', 7_000],
    ['Mon, 02 Mar 2026 10:01:00 GMT', 60_000],
    ['Mon, 02 Mar 2026 09:00:00 GMT', 0],
    ['soon', undefined],
    ['in a minute', undefined],
    ['', undefined],
    [null, undefined],
  ])('%j gives %j', (value, expected) => {
    expect(retryAfterMs(value, NOW)).toBe(expected);
  });
});

describe('requestId', () => {
  it('makes version 4 UUIDs also where randomUUID is missing', () => {
    const uuidV4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
    expect(requestId()).toMatch(uuidV4);
    const randomUUID = crypto.randomUUID;
    Object.defineProperty(crypto, 'randomUUID', { value: undefined, configurable: true });
    try {
      const ids = new Set(Array.from({ length: 50 }, () => requestId()));
      expect(ids.size).toBe(50);
      for (const id of ids) expect(id).toMatch(uuidV4);
    } finally {
      Object.defineProperty(crypto, 'randomUUID', { value: randomUUID, configurable: true });
    }
  });
});
