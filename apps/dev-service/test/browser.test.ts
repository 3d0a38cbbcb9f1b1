/// <reference lib="dom" />
// The web application's API client in Debian's Chromium against the service on
// HTTPS: real cookies (HttpOnly session, readable anti-forgery token), real
// fetch, real window events.
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { build } from 'esbuild';
import { chromium, type Browser, type Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createDevService, type DevService } from '../src/service';
import { listen, type RunningServer } from '../src/server';
import { createTestCertificates, type TestCertificates } from '../src/tls';

const appSource = resolve(__dirname, '../../app/src');

interface ApiOutcome {
  ok: boolean;
  value?: unknown;
  error?: { name: string; message: string; status?: number; code?: string; retryAfterMs?: number; requestId?: string };
}

describe('the API client in Chromium against the service on HTTPS', () => {
  let service: DevService;
  let certificates: TestCertificates;
  let server: RunningServer;
  let staticDir: string;
  let browser: Browser;
  let page: Page;

  beforeAll(async () => {
    staticDir = await mkdtemp(join(tmpdir(), 'quorv-browser-'));
    const bundle = await build({
      entryPoints: [join(appSource, 'api/index.ts')],
      bundle: true,
      format: 'iife',
      globalName: 'quorvApi',
      write: false,
      alias: { '@': appSource },
      target: 'es2022',
    });
    await writeFile(join(staticDir, 'api.js'), bundle.outputFiles[0]!.contents);
    await writeFile(
      join(staticDir, 'index.html'),
      `<!doctype html><meta charset="utf-8"><script src="/api.js"></script><script>
        window.expired = 0;
        window.addEventListener('session-expired', () => { window.expired += 1; });
        window.call = async (path, options) => {
          try {
            return { ok: true, value: await quorvApi.apiFetch(path, options) };
          } catch (e) {
            return { ok: false, error: { name: e.name, message: e.message, status: e.status, code: e.code, retryAfterMs: e.retryAfterMs, requestId: e.requestId } };
          }
        };
      </script>`,
    );
    service = createDevService({ staticDir });
    certificates = await createTestCertificates();
    server = await listen(service, { tls: { key: certificates.key, cert: certificates.cert } });
    browser = await chromium.launch({
      executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
      args: [
        '--headless',
        '--no-sandbox',
        '--disable-gpu',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--no-first-run',
        `--ignore-certificate-errors-spki-list=${certificates.spkiHash}`,
      ],
    });
    page = await browser.newPage();
  }, 60_000);

  afterAll(async () => {
    await browser?.close();
    await server?.close();
    await certificates?.cleanup();
    await rm(staticDir, { recursive: true, force: true });
  });

  const call = (path: string, options: Record<string, unknown> = {}) =>
    page.evaluate(
      ([p, o]) =>
        (window as unknown as { call: (p: string, o: object) => Promise<ApiOutcome> }).call(p as string, o as object),
      [path, options] as const,
    );

  it('signs in with an email code and keeps the session cookie from page scripts', async () => {
    // The page comes from the same origin as the API.
    await page.goto(`${server.origin}/app/`);
    expect(await page.evaluate(() => typeof (window as unknown as { call?: unknown }).call)).toBe('function');

    const guest = await call('/auth/session');
    expect(guest.error).toMatchObject({ name: 'ApiError', status: 401 });
    expect(await page.evaluate(() => (window as unknown as { expired: number }).expired)).toBe(1);
    expect(await page.evaluate(() => document.cookie)).toMatch(/^XSRF-TOKEN=[\w-]{43}$/);

    const verifier = 'v'.repeat(43);
    const { createHash } = await import('node:crypto');
    const challenge = createHash('sha256').update(verifier).digest('base64url');
    const json = { 'Content-Type': 'application/json' };
    const ticket = await call('/auth/email/request', {
      method: 'POST',
      headers: json,
      body: JSON.stringify({ email: 'chromium@example.test', marketingOptIn: false, challenge, destination: '/app/' }),
    });
    expect(ticket.ok).toBe(true);
    const mailed = service.control.mailbox().at(-1)!;
    const verified = await call('/auth/email/verify', {
      method: 'POST',
      headers: json,
      body: JSON.stringify({ id: mailed.ticketId, verifier, code: mailed.code }),
    });
    expect(verified).toEqual({ ok: true, value: { destination: '/app/' } });
    expect(await page.evaluate(() => document.cookie)).not.toContain('quorv_session');
    expect((await call('/auth/session')).value).toMatchObject({ name: 'chromium' });
    expect(
      (await call('/auth/preferences', { method: 'PUT', headers: json, body: '{"marketingOptIn":true}' })).value,
    ).toEqual({
      marketingOptIn: true,
    });
  });

  it('reports a throttled answer with its wait and request reference', async () => {
    service.control.fail({ path: '/api/workspace', status: 429, message: 'Slow down', retryAfter: 12 });
    const outcome = await call('/api/workspace');
    expect(outcome.error).toMatchObject({
      name: 'ApiError',
      status: 429,
      message: 'Slow down',
      retryAfterMs: 12_000,
      requestId: expect.stringMatching(/^[0-9a-f-]{36}$/),
    });
  });

  it('gives up on a hanging answer when its signal fires', async () => {
    service.control.fail({ path: '/api/workspace', hang: true });
    const outcome = await page.evaluate(async () => {
      const controller = new AbortController();
      setTimeout(() => controller.abort(new DOMException('timed out', 'TimeoutError')), 100);
      return (window as unknown as { call: (p: string, o: object) => Promise<ApiOutcome> }).call('/api/workspace', {
        signal: controller.signal,
      });
    });
    expect(outcome.error).toMatchObject({ name: 'TimeoutError' });
  });
});
