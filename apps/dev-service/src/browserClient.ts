// A stand-in for a browser page on the service's origin, for in-process tests:
// its fetch keeps cookies the way a browser does, and `document.cookie` shows
// the cookies a page script may read (so the client finds its XSRF-TOKEN).
import { CookieJar } from './cookieJar';
import { callerSignal } from './http';

export type FetchLike = (input: string | URL | Request, init?: RequestInit) => Promise<Response>;

export interface BrowserClient {
  readonly origin: string;
  readonly jar: CookieJar;
  fetch: FetchLike;
  /** What `document.cookie` reads on a page of the origin. */
  documentCookie(): string;
  /** Stores Set-Cookie lines as if a reply of the origin had carried them. */
  acceptCookies(lines: readonly string[]): void;
  /** Routes the global fetch and document.cookie through this client; answers the undo. */
  install(target?: typeof globalThis): () => void;
}

export function createBrowserClient(serviceFetch: FetchLike, origin: string): BrowserClient {
  const jar = new CookieJar();
  const page = new URL('/app/', origin);

  const fetchThroughJar: FetchLike = async (input, init) => {
    const request =
      input instanceof Request ? new Request(input, init) : new Request(new URL(String(input), origin), init);
    const url = new URL(request.url);
    const headers = new Headers(request.headers);
    const credentials = init?.credentials ?? 'same-origin';
    const sendCookies = credentials === 'include' || (credentials === 'same-origin' && url.origin === page.origin);
    if (sendCookies) {
      const cookie = jar.header(url);
      if (cookie !== '') headers.set('Cookie', cookie);
    }
    const response = await serviceFetch(new Request(request, { headers }), { signal: callerSignal(input, init) });
    if (sendCookies) jar.storeAll(url, response.headers);
    return response;
  };

  return {
    origin,
    jar,
    fetch: fetchThroughJar,
    documentCookie: () => jar.header(page, { forScripts: true }),
    acceptCookies(lines) {
      for (const line of lines) jar.store(page, line);
    },
    install(target = globalThis) {
      const host = target as unknown as { fetch: FetchLike; document?: object };
      const previousFetch = host.fetch;
      host.fetch = fetchThroughJar;
      const hadDocument = host.document !== undefined;
      if (!hadDocument) host.document = {};
      const doc = host.document as object;
      const previousCookie = Object.getOwnPropertyDescriptor(doc, 'cookie');
      Object.defineProperty(doc, 'cookie', {
        configurable: true,
        get: () => jar.header(page, { forScripts: true }),
        set: (line: string) => jar.store(page, line),
      });
      return () => {
        host.fetch = previousFetch;
        if (!hadDocument) delete host.document;
        else if (previousCookie) Object.defineProperty(doc, 'cookie', previousCookie);
        else delete (doc as { cookie?: unknown }).cookie;
      };
    },
  };
}
