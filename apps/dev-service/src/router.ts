// Picks the route for a request: 404 for an unknown path (or a file of the
// served web application), 405 for a known path with another method, and the
// anti-forgery check before any state-changing handler runs.
import { XSRF_COOKIE, type Ctx, type Route } from './context';
import { Refusal } from './http';
import { serveStatic } from './static';

const SAFE_METHODS = new Set(['GET', 'HEAD', 'OPTIONS']);

function safeDecode(text: string): string | undefined {
  try {
    return decodeURIComponent(text);
  } catch {
    return undefined;
  }
}

export function createRouter(routes: readonly Route[], staticDir: string | undefined): (ctx: Ctx) => Promise<Response> {
  return async function route(ctx: Ctx): Promise<Response> {
    const path = ctx.url.pathname;
    const candidates = routes.filter((r) => r.pattern.test(path));
    if (candidates.length === 0) {
      const method = ctx.request.method;
      const api = path.startsWith('/api/') || path.startsWith('/auth/');
      if (staticDir !== undefined && !api && (method === 'GET' || method === 'HEAD')) {
        const file = await serveStatic(staticDir, path, method);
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
  };
}
