import { request as httpRequest } from 'node:http';
import { request as httpsRequest } from 'node:https';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createDesktopShell } from '../src/desktopShell';
import { createDevService } from '../src/service';
import { listen, type RunningServer } from '../src/server';
import { createTestCertificates, type TestCertificates } from '../src/tls';

interface WireReply {
  status: number;
  headers: Record<string, string | string[] | undefined>;
  body: string;
}

function get(origin: string, path: string, options: { ca?: string; cookie?: string } = {}): Promise<WireReply> {
  const url = new URL(path, origin);
  const send = url.protocol === 'https:' ? httpsRequest : httpRequest;
  return new Promise((resolve, reject) => {
    const req = send(
      url,
      {
        method: 'GET',
        ...(options.ca ? { ca: options.ca } : {}),
        headers: options.cookie ? { Cookie: options.cookie } : {},
      },
      (res) => {
        let body = '';
        res.setEncoding('utf8');
        res.on('data', (chunk: string) => (body += chunk));
        res.on('end', () => resolve({ status: res.statusCode ?? 0, headers: res.headers, body }));
      },
    );
    req.on('error', reject);
    req.end();
  });
}

describe('HTTPS on loopback with a throwaway CA', () => {
  let certificates: TestCertificates;
  let server: RunningServer;
  const service = createDevService();

  beforeAll(async () => {
    certificates = await createTestCertificates();
    server = await listen(service, { tls: { key: certificates.key, cert: certificates.cert } });
  });

  afterAll(async () => {
    await server?.close();
    await certificates?.cleanup();
  });

  it('is trusted through the test CA and sets Secure cookies', async () => {
    expect(server.origin).toMatch(/^https:\/\/127\.0\.0\.1:\d+$/);
    const reply = await get(server.origin, '/auth/providers', { ca: certificates.caCert });
    expect(reply.status).toBe(200);
    expect(JSON.parse(reply.body)).toEqual({ google: true, apple: true, email: true });
    expect(reply.headers['set-cookie']).toEqual([
      expect.stringMatching(/^XSRF-TOKEN=[\w-]{43}; Path=\/; SameSite=Lax; Secure$/),
    ]);
  });

  it('is refused by a client that does not trust the CA', async () => {
    await expect(get(server.origin, '/auth/providers')).rejects.toThrow(/self[- ]signed|unable to verify|certificate/i);
  });

  it('does not keep the CA key around', async () => {
    const { readdir } = await import('node:fs/promises');
    expect(await readdir(certificates.dir)).not.toContain('ca.key');
  });
});

describe('plain HTTP for in-process tests', () => {
  let server: RunningServer;
  const service = createDevService();
  const user = service.control.createUser({ name: 'Wire' });

  beforeAll(async () => {
    server = await listen(service);
  });

  afterAll(async () => {
    await server?.close();
  });

  it('serves the session to the cookie of a signed-in client', async () => {
    const cookie = service.control
      .openSession(user.id)
      .setCookies.map((line) => line.split(';')[0])
      .join('; ');
    const reply = await get(server.origin, '/auth/session', { cookie });
    expect(reply.status).toBe(200);
    expect(JSON.parse(reply.body)).toMatchObject({ id: user.id, name: 'Wire' });
  });

  it('drops the connection on a drop fault', async () => {
    service.control.fail({ path: '/auth/providers', drop: true });
    await expect(get(server.origin, '/auth/providers')).rejects.toThrow(/socket hang up|ECONNRESET/);
  });

  it('lets the desktop shell stand-in cancel a hanging request over the wire', async () => {
    const shell = createDesktopShell({ origin: server.origin, fetch: (input, init) => fetch(input, init) });
    const hung = service.control.fail({ path: '/auth/session', hang: true });
    const pending = shell
      .request({ id: 'hang-1', path: '/auth/session', method: 'GET' })
      .catch((error: Error) => error.message);
    // Cancel only once the request has reached the service.
    await expect.poll(() => hung.remaining).toBe(0);
    shell.cancelRequest('hang-1');
    expect(await pending).toBe('Request cancelled');
    // The service saw the client go away, and answers the next request normally.
    await expect
      .poll(
        () =>
          service.control
            .requests()
            .filter((r) => r.path === '/auth/session')
            .at(-1)?.status,
      )
      .toBe('aborted');
    expect((await shell.request({ id: 'next', path: '/auth/session', method: 'GET' })).status).toBe(401);
  });
});
