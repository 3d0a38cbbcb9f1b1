import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createDevService, type DevService } from '../src/service';
import { ORIGIN } from './helpers';

describe('serving the built web application beside the API', () => {
  let outside: string;
  let root: string;
  let service: DevService;

  beforeAll(async () => {
    outside = await mkdtemp(join(tmpdir(), 'quorv-static-'));
    root = join(outside, 'renderer');
    await mkdir(join(root, 'spa-assets'), { recursive: true });
    await mkdir(join(root, 'docs'), { recursive: true });
    await writeFile(join(root, 'index.html'), 'INDEX');
    await writeFile(join(root, 'about.html'), 'ABOUT');
    await writeFile(join(root, 'docs', 'index.html'), 'DOCS');
    await writeFile(join(root, 'spa-assets', 'main.js'), 'JS');
    await writeFile(join(outside, 'secret.txt'), 'SECRET');
    service = createDevService({ staticDir: root });
  });

  afterAll(async () => {
    await rm(outside, { recursive: true, force: true });
  });

  it.each([
    ['/spa-assets/main.js', 200, 'JS', 'text/javascript; charset=utf-8'],
    ['/about', 200, 'ABOUT', 'text/html; charset=utf-8'],
    ['/docs/', 200, 'DOCS', 'text/html; charset=utf-8'],
    ['/app/sign-in', 200, 'INDEX', 'text/html; charset=utf-8'],
    ['/', 200, 'INDEX', 'text/html; charset=utf-8'],
    ['/../secret.txt', 200, 'INDEX', 'text/html; charset=utf-8'],
    ['/%2e%2e/secret.txt', 200, 'INDEX', 'text/html; charset=utf-8'],
    ['/spa-assets/%2e%2e%2f%2e%2e%2fsecret.txt', 404, undefined, 'application/json; charset=utf-8'],
    ['/api/unknown', 404, undefined, 'application/json; charset=utf-8'],
    ['/auth/unknown', 404, undefined, 'application/json; charset=utf-8'],
  ])('%s answers %i', async (path, status, body, type) => {
    const response = await service.fetch(`${ORIGIN}${path}`);
    expect(response.status).toBe(status);
    expect(response.headers.get('Content-Type')).toBe(type);
    const text = await response.text();
    if (body !== undefined) expect(text).toBe(body);
    expect(text).not.toContain('SECRET');
  });

  it('hands the page its anti-forgery token with the document', async () => {
    const response = await service.fetch(`${ORIGIN}/app/`);
    expect(response.headers.getSetCookie()).toEqual([expect.stringMatching(/^XSRF-TOKEN=/)]);
  });
});
