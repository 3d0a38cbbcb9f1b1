import { spawn } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { createDevService } from '../src/service';
import { ORIGIN } from './helpers';

const TOKEN = 'control-token-for-tests';

function control(
  service: ReturnType<typeof createDevService>,
  call: string,
  body: unknown,
  token: string | null = TOKEN,
) {
  return service.fetch(`${ORIGIN}/__control/${call}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...(token === null ? {} : { 'X-Control-Token': token }) },
    body: JSON.stringify(body),
  });
}

describe('control over HTTP', () => {
  it.each([
    { name: 'without a token', configured: TOKEN, sent: null, status: 403 },
    { name: 'with a wrong token', configured: TOKEN, sent: 'control-token-for-testz', status: 403 },
    { name: 'with a shorter token', configured: TOKEN, sent: 'control', status: 403 },
    { name: 'with the token', configured: TOKEN, sent: TOKEN, status: 200 },
    { name: 'when not turned on', configured: undefined, sent: TOKEN, status: 404 },
  ])('answers $status $name', async ({ configured, sent, status }) => {
    const service = createDevService(configured === undefined ? {} : { controlToken: configured });
    const reply = await control(service, 'create-user', { name: 'Remote' }, sent);
    expect(reply.status).toBe(status);
    expect([...service.control.requests()]).toHaveLength(configured === undefined ? 1 : 0);
  });

  it('creates users, injects faults by pattern and finishes a desktop sign-in', async () => {
    const service = createDevService({ controlToken: TOKEN });
    const user = (await (await control(service, 'create-user', { name: 'Remote' })).json()) as { id: string };
    expect(service.control.user(user.id)?.name).toBe('Remote');

    expect(await (await control(service, 'fail', { path: '^/auth/prov', status: 503, times: null })).json()).toEqual({
      remaining: null,
    });
    for (let i = 0; i < 3; i++) expect((await service.fetch(`${ORIGIN}/auth/providers`)).status).toBe(503);
    await control(service, 'clear-faults', {});
    expect((await service.fetch(`${ORIGIN}/auth/providers`)).status).toBe(200);

    const start = await service.fetch(`${ORIGIN}/auth/desktop/start`, {
      method: 'POST',
      body: JSON.stringify({ callback: true, challenge: 'c'.repeat(43), chooser: true }),
    });
    const { id } = (await start.json()) as { id: string };
    const approved = await control(service, 'approve-desktop-sign-in', { id, userId: user.id });
    expect(await approved.json()).toEqual({ code: expect.stringMatching(/^[\w-]{43}$/) });
    expect((await control(service, 'approve-desktop-sign-in', { id: 'nope', userId: user.id })).status).toBe(400);
  });

  it('opens consent requests, lists connections and holds deletions', async () => {
    const service = createDevService({ controlToken: TOKEN });
    const user = service.control.createUser({ name: 'Remote' });
    const opened = await control(service, 'create-consent-transaction', {
      clientName: 'Claude',
      clientId: 'https://claude.ai',
      scopes: ['tasks:read'],
    });
    const { transaction } = (await opened.json()) as { transaction: string };
    expect(transaction).toMatch(/^[\w-]{43}$/);
    expect(await (await control(service, 'connections', { userId: user.id })).json()).toEqual([]);
    await control(service, 'hold-deletions', { on: true });
    const cookies = service.control
      .openSession(user.id)
      .setCookies.map((line) => line.split(';')[0])
      .join('; ');
    const xsrf = /XSRF-TOKEN=([^;]+)/.exec(cookies)![1]!;
    const deletion = await service.fetch(`${ORIGIN}/api/account/deletion`, {
      method: 'POST',
      headers: { Cookie: cookies, 'X-XSRF-TOKEN': decodeURIComponent(xsrf), 'Content-Type': 'application/json' },
      body: JSON.stringify({ accountId: user.id, confirmation: 'DELETE', receipt: 'r'.repeat(43) }),
    });
    expect(await deletion.json()).toEqual({ status: 'pending' });
    await control(service, 'hold-deletions', { on: false });
    expect(service.control.user(user.id)?.deleted).toBe(true);
  });
});

describe('the command-line entry', () => {
  it('listens, reports its origin and token in the ready file, and serves', async () => {
    const dir = await mkdtemp(join(tmpdir(), 'quorv-cli-'));
    const readyFile = join(dir, 'ready.json');
    const child = spawn(
      process.execPath,
      [
        '--import',
        'tsx',
        join(__dirname, '../src/cli.ts'),
        '--http',
        '--port',
        '0',
        '--control',
        '--ready-file',
        readyFile,
      ],
      {
        stdio: ['ignore', 'pipe', 'pipe'],
      },
    );
    try {
      let output = '';
      child.stdout.on('data', (chunk: Buffer) => (output += chunk.toString()));
      child.stderr.on('data', (chunk: Buffer) => (output += chunk.toString()));
      await expect
        .poll(async () => readFile(readyFile, 'utf8').catch(() => ''), { timeout: 20_000, interval: 100 })
        .toContain('origin');
      const ready = JSON.parse(await readFile(readyFile, 'utf8')) as {
        origin: string;
        caCertPath: null;
        controlToken: string;
      };
      expect(ready.origin).toMatch(/^http:\/\/127\.0\.0\.1:\d+$/);
      expect(ready.caCertPath).toBeNull();
      expect((await fetch(`${ready.origin}/auth/providers`)).status).toBe(200);
      const users = await fetch(`${ready.origin}/__control/create-user`, {
        method: 'POST',
        headers: { 'X-Control-Token': ready.controlToken },
        body: '{"name":"Cli"}',
      });
      expect(users.status).toBe(200);
      expect(output).toContain(`dev service listening on ${ready.origin}`);
    } finally {
      child.kill('SIGTERM');
      await rm(dir, { recursive: true, force: true });
    }
  }, 30_000);
});
