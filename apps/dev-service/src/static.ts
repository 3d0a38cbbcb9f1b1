// Serves the built web application beside the API, so a browser page and the
// service share one origin (the client calls the service on its own origin).
// A path naming no file falls back to "<path>.html", "<path>/index.html", then
// the root index.html, as the desktop shell's asset server does.
import { readFile, stat } from 'node:fs/promises';
import { extname, join, resolve, sep } from 'node:path';

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.txt': 'text/plain; charset=utf-8',
};

async function isFile(path: string): Promise<boolean> {
  try {
    return (await stat(path)).isFile();
  } catch {
    return false;
  }
}

/** The file for a request path under `root`, or nothing; never a file outside `root`. */
export async function resolveStatic(root: string, pathname: string): Promise<string | undefined> {
  let decoded: string;
  try {
    decoded = decodeURIComponent(pathname);
  } catch {
    return undefined;
  }
  if (decoded.includes('\0')) return undefined;
  const base = resolve(root);
  const inside = (candidate: string) => candidate === base || candidate.startsWith(base + sep);
  const target = resolve(join(base, decoded));
  if (!inside(target)) return undefined;
  const trimmed = target.replace(/[\\/]+$/, '');
  for (const candidate of [target, `${trimmed}.html`, join(target, 'index.html'), join(base, 'index.html')]) {
    if (inside(candidate) && (await isFile(candidate))) return candidate;
  }
  return undefined;
}

export async function serveStatic(root: string, pathname: string, method: string): Promise<Response | undefined> {
  const file = await resolveStatic(root, pathname);
  if (!file) return undefined;
  const headers = {
    'Content-Type': TYPES[extname(file).toLowerCase()] ?? 'application/octet-stream',
    'Cache-Control': 'no-store',
  };
  return new Response(method === 'HEAD' ? null : new Uint8Array(await readFile(file)), { status: 200, headers });
}
