// Addresses that come from the service or from a link are followed only in a safe form.

const APP_HOME = '/app/';

/**
 * Where the page may go after a sign-in: a path of this application on this origin ("/app/…"),
 * whatever the service or the link says; anything else (another origin, "//host", "/\host", a
 * scheme, a path that climbs out of /app/) becomes "/app/".
 */
export function safeAppDestination(value: unknown, origin: string = window.location.origin): string {
  if (typeof value !== 'string' || !value.startsWith(APP_HOME) || value.includes('\\')) return APP_HOME;
  let url: URL;
  try {
    url = new URL(value, origin);
  } catch {
    return APP_HOME;
  }
  if (url.origin !== new URL(origin).origin || !url.pathname.startsWith(APP_HOME)) return APP_HOME;
  return url.pathname + url.search + url.hash;
}

/** An absolute http(s) address to send the browser to, or nothing (javascript:, data:, vbscript:, junk). */
export function safeWebAddress(value: unknown): string | undefined {
  if (typeof value !== 'string') return undefined;
  try {
    const url = new URL(value);
    return url.protocol === 'https:' || url.protocol === 'http:' ? url.href : undefined;
  } catch {
    return undefined;
  }
}
