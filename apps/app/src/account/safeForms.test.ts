import { describe, expect, it } from 'vitest';
import { connectionPath, consentPath } from '@/store/accountService';
import { safeAppDestination, safeWebAddress } from './safeForms';
import { orderScopes, scopeLabel } from './scopes';
import { clientHost } from './pageHelpers';
import { createPkcePair } from './pkce';

const ORIGIN = 'https://app.quorvanel.test';

describe('where the page goes after a sign-in', () => {
  it.each([
    ['/app/', '/app/'],
    ['/app/delete-account', '/app/delete-account'],
    ['/app/connect?transaction=abc#top', '/app/connect?transaction=abc#top'],
    ['/app/../admin', '/app/'],
    ['/app/%2e%2e/admin', '/app/'],
    ['//evil.example/app/', '/app/'],
    ['/\\evil.example/app/', '/app/'],
    ['/app/\\evil.example', '/app/'],
    ['https://evil.example/app/', '/app/'],
    ['javascript:alert(1)', '/app/'],
    ['/settings', '/app/'],
    ['/app', '/app/'],
    ['app/list', '/app/'],
    ['', '/app/'],
    [undefined, '/app/'],
    [42, '/app/'],
  ])('%s → %s', (value, expected) => {
    expect(safeAppDestination(value, ORIGIN)).toBe(expected);
  });
});

describe('where a consent answer may send the browser', () => {
  it.each([
    ['https://client.example/callback?code=x', 'https://client.example/callback?code=x'],
    ['http://127.0.0.1:3000/cb', 'http://127.0.0.1:3000/cb'],
    ['javascript:alert(1)', undefined],
    ['JavaScript:alert(1)', undefined],
    [' javascript:alert(1)', undefined],
    ['data:text/html,<script>alert(1)</script>', undefined],
    ['vbscript:msgbox(1)', undefined],
    ['/relative/path', undefined],
    ['', undefined],
    [null, undefined],
  ])('%s → %s', (value, expected) => {
    expect(safeWebAddress(value)).toBe(expected);
  });
});

describe('paths and labels', () => {
  it.each([
    ['c1', '/auth/mcp/connections/c1'],
    ['a/b', '/auth/mcp/connections/a%2Fb'],
    ['../../auth/logout', '/auth/mcp/connections/..%2F..%2Fauth%2Flogout'],
    ['x?y#z', '/auth/mcp/connections/x%3Fy%23z'],
  ])('connection %s → %s', (id, path) => {
    expect(connectionPath(id)).toBe(path);
  });

  it('orders unknown scopes first, then the table order, keeping equal ones in their order', () => {
    const ordered = orderScopes(['offline_access', 'calendar:read', 'tasks:read', 'zeta', 'tasks:write']);
    expect(ordered).toEqual(['calendar:read', 'zeta', 'tasks:read', 'tasks:write', 'offline_access']);
    expect(ordered.map(scopeLabel)).toEqual([
      'calendar:read',
      'zeta',
      'View your tasks, lists, and progress',
      'Create and change your tasks',
      'Stay connected for up to 30 days',
    ]);
  });

  it.each([
    [{ transaction: 'abc' }, '/auth/mcp/consent?transaction=abc'],
    [{}, '/auth/mcp/consent'],
    [
      { transaction: 'a b&c', skip: undefined, none: null, n: 2 },
      '/auth/mcp/consent?transaction=a+b%26c&none=null&n=2',
    ],
  ])('consent path of %o is %s', (query, path) => {
    expect(consentPath(query)).toBe(path);
  });

  it.each([
    ['https://claude.ai/oauth', 'claude.ai'],
    ['https://client.example:8443/x', 'client.example:8443'],
    ['my-client', ''],
  ])('the host of %s is “%s”', (id, host) => {
    expect(clientHost(id)).toBe(host);
  });

  it('a PKCE pair: 43-character verifier, challenge = base64url SHA-256 of it', async () => {
    const { verifier, challenge } = await createPkcePair();
    expect(verifier).toMatch(/^[A-Za-z0-9_-]{43}$/);
    const { createHash } = await import('node:crypto');
    expect(challenge).toBe(createHash('sha256').update(verifier).digest('base64url'));
  });
});
