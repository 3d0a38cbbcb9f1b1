import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ensureLocalRows, offlineDb } from '@/store';
import * as store from '@/store';
import { resetDatabase } from '@/store/testing/fixtures';
import { signIn } from './signIn';

vi.mock('@/store', async (importOriginal) => {
  const actual = await importOriginal<typeof import('@/store')>();
  return { ...actual, checkSession: vi.fn(async () => {}) };
});

const loginRequested = async () => (await offlineDb.settings.get('session'))?.loginRequested;

beforeEach(async () => {
  await resetDatabase();
  await ensureLocalRows();
  vi.mocked(store.checkSession).mockClear();
});

describe('signIn', () => {
  it.each([
    ['/app/list', '/app/sign-in'],
    ['/app/delete-account', '/app/sign-in?destination=/app/delete-account'],
    ['/app/delete-account/', '/app/sign-in'],
  ])('in a browser on %s opens %s', async (pathname, address) => {
    const assign = vi.fn();
    await signIn({ desktop: undefined, pathname, assign });
    expect(assign).toHaveBeenCalledWith(address);
    expect(await loginRequested()).toBe(true);
  });

  it('on the desktop runs the browser sign-in, then checks the session', async () => {
    const order: string[] = [];
    const login = vi.fn(async () => {
      order.push(`login requested ${await loginRequested()}`);
      return null;
    });
    vi.mocked(store.checkSession).mockImplementationOnce(async () => void order.push('check'));
    const assign = vi.fn();
    await signIn({ desktop: { login }, pathname: '/app/list', assign });
    expect(order).toEqual(['login requested true', 'check']);
    expect(assign).not.toHaveBeenCalled();
  });

  it.each([
    ['the sign-in fails', 'login'],
    ['the session check fails', 'check'],
  ])('clears the request and passes the failure on when %s', async (_, failing) => {
    const failure = new Error('Sign-in was cancelled.');
    const login = vi.fn(async () => {
      if (failing === 'login') throw failure;
      return null;
    });
    if (failing === 'check') vi.mocked(store.checkSession).mockRejectedValueOnce(failure);
    await expect(signIn({ desktop: { login }, pathname: '/app/list', assign: vi.fn() })).rejects.toBe(failure);
    expect(await loginRequested()).toBe(false);
  });

  it('starts nothing while a sign-out is still waiting for the service', async () => {
    await offlineDb.settings.update('session', { logoutPending: true });
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => {
        throw new TypeError('offline');
      }),
    );
    const login = vi.fn(async () => null);
    await expect(signIn({ desktop: { login }, pathname: '/app/list', assign: vi.fn() })).rejects.toThrow(
      store.FINISH_SIGN_OUT_FIRST,
    );
    expect(login).not.toHaveBeenCalled();
    vi.unstubAllGlobals();
  });
});
