import { afterEach, describe, expect, it, vi } from 'vitest';
import { createDevService } from '../src/service';
import type { FaultRule } from '../src/faults';
import { Device, call } from './helpers';

function signedIn() {
  const service = createDevService();
  const user = service.control.createUser();
  return { service, user, device: new Device(service, user.id) };
}

afterEach(() => {
  vi.useRealTimers();
});

describe('injected refusals', () => {
  it.each<{ name: string; rule: Omit<FaultRule, 'path'>; status: number; body: unknown; retryAfter: string | null }>([
    {
      name: 'a coded refusal with Retry-After seconds',
      rule: { status: 429, code: 'RATE_LIMITED', message: 'Slow down', retryAfter: 30 },
      status: 429,
      body: { message: 'Slow down', code: 'RATE_LIMITED' },
      retryAfter: '30',
    },
    {
      name: 'a Retry-After date',
      rule: { status: 503, retryAfter: 'Wed, 21 Oct 2099 07:28:00 GMT' },
      status: 503,
      body: { message: 'Injected failure (503)' },
      retryAfter: 'Wed, 21 Oct 2099 07:28:00 GMT',
    },
    {
      name: 'an HTML error page',
      rule: { status: 502, htmlBody: '<html>Bad gateway</html>' },
      status: 502,
      body: '<html>Bad gateway</html>',
      retryAfter: null,
    },
    {
      name: 'a deleted account',
      rule: { status: 410, code: 'ACCOUNT_DELETED', accountId: 'acc-1' },
      status: 410,
      body: { message: 'Injected failure (410)', code: 'ACCOUNT_DELETED', accountId: 'acc-1' },
      retryAfter: null,
    },
  ])('$name', async ({ rule, status, body, retryAfter }) => {
    const { service, device } = signedIn();
    service.control.fail({ path: '/api/workspace', ...rule });
    const reply = await call(device.client, 'GET', '/api/workspace');
    expect(reply.status).toBe(status);
    expect(reply.body).toEqual(body);
    expect(reply.headers.get('Retry-After')).toBe(retryAfter);
    // Used up: the next request is answered normally.
    expect((await call(device.client, 'GET', '/api/workspace')).status).toBe(200);
  });

  it('answers exactly the next N matching requests, by method and path', async () => {
    const { service, device } = signedIn();
    const fault = service.control.fail({ method: 'GET', path: '/auth/*', status: 500, times: 2 });
    expect((await call(device.client, 'GET', '/api/workspace')).status).toBe(200);
    expect((await call(device.client, 'PUT', '/auth/preferences', { marketingOptIn: true })).status).toBe(200);
    expect((await call(device.client, 'GET', '/auth/session')).status).toBe(500);
    expect(fault.remaining).toBe(1);
    expect((await call(device.client, 'GET', '/auth/methods')).status).toBe(500);
    expect((await call(device.client, 'GET', '/auth/session')).status).toBe(200);
    expect(fault.remaining).toBe(0);
  });

  it('stops answering once cancelled', async () => {
    const { service, device } = signedIn();
    const fault = service.control.fail({ path: /^\/api\//, status: 500, times: Infinity });
    expect((await call(device.client, 'GET', '/api/workspace')).status).toBe(500);
    fault.cancel();
    expect((await call(device.client, 'GET', '/api/workspace')).status).toBe(200);
  });
});

describe('faults by chance', () => {
  async function statuses(rules: FaultRule[], requests: number): Promise<number[]> {
    const { service, device } = signedIn();
    for (const rule of rules) service.control.fail(rule);
    const out: number[] = [];
    for (let i = 0; i < requests; i += 1) out.push((await call(device.client, 'GET', '/auth/session')).status);
    return out;
  }

  it('answers a seeded share of the matching requests and passes the rest on to the next rule', async () => {
    const mix: FaultRule[] = [
      { path: '/auth/session', status: 503, times: Infinity, chance: 0.2, seed: 7 },
      { path: '/auth/session', status: 429, times: Infinity, chance: 0.125, seed: 8 },
    ];
    const first = await statuses(mix, 400);
    const count = (status: number) => first.filter((s) => s === status).length;
    // 20 % of all requests, then 12.5 % of the remaining 80 %: 10 % of all.
    expect(count(503)).toBeGreaterThan(50);
    expect(count(503)).toBeLessThan(110);
    expect(count(429)).toBeGreaterThan(20);
    expect(count(429)).toBeLessThan(65);
    expect(count(200)).toBe(400 - count(503) - count(429));
    // The same seeds give the same run.
    expect(await statuses(mix, 400)).toEqual(first);
  });

  it('counts only the requests it answers against its times', async () => {
    const { service, device } = signedIn();
    const fault = service.control.fail({ path: '/auth/session', status: 500, times: 3, chance: 0.5, seed: 1 });
    let failed = 0;
    for (let i = 0; i < 40; i += 1) {
      if ((await call(device.client, 'GET', '/auth/session')).status === 500) failed += 1;
    }
    expect(failed).toBe(3);
    expect(fault.remaining).toBe(0);
  });

  it.each([0, -0.5, 1.5, Number.NaN])('refuses a chance of %s', (chance) => {
    const { service } = signedIn();
    expect(() => service.control.fail({ path: '/auth/session', status: 500, chance })).toThrow(/chance/);
  });
});

describe('delays, hangs and drops', () => {
  it('delays the real answer', async () => {
    vi.useFakeTimers();
    const { service, device } = signedIn();
    service.control.fail({ path: '/auth/session', delayMs: 5000 });
    let settled = false;
    const reply = call(device.client, 'GET', '/auth/session').then((r) => {
      settled = true;
      return r;
    });
    await vi.advanceTimersByTimeAsync(4999);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect((await reply).status).toBe(200);
  });

  it('hangs until the client gives up', async () => {
    const { service, device } = signedIn();
    service.control.fail({ path: '/api/workspace/changes', hang: true });
    const controller = new AbortController();
    const pending = device.client.fetch('/api/workspace/changes?cursor=c1.0', {
      signal: controller.signal,
      credentials: 'include',
    });
    const outcome = pending.then(
      () => 'answered',
      (error: unknown) => (error as Error).name,
    );
    await new Promise((resolve) => setTimeout(resolve, 20));
    controller.abort(new DOMException('timed out', 'TimeoutError'));
    expect(await outcome).toBe('TimeoutError');
    expect(service.control.requests().at(-1)).toMatchObject({ path: '/api/workspace/changes', status: 'aborted' });
  });

  it('drops the connection like a network failure and leaves the action unapplied', async () => {
    const { service, device, user } = signedIn();
    await device.download();
    service.control.fail({ path: '/api/workspace/sync/actions', drop: true });
    const mutation = device.stamp({ kind: 'setup', timezone: 'UTC', titles: ['x'] });
    await expect(device.send(mutation)).rejects.toThrow(TypeError);
    expect(service.control.workspace(user.id).wasApplied(mutation.mutationId)).toBe(false);
  });
});
