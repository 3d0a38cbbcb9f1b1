// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { createMemoryHistory, RouterProvider } from '@tanstack/react-router';
import { ensureLocalRows, runAction } from '@/store';
import { resetDatabase } from '@/store/testing/fixtures';
import { mainPages } from '@/mainPages';
import { createMainRouter } from './router';
import { isResultsDate } from './resultsSearch';
import { decideRole, routerOrigin } from './roles';
import { relativePath } from './AppLayout';

describe('isResultsDate', () => {
  it.each([
    ['2025-02-28', true],
    ['2024-02-29', true],
    ['2025-02-29', false],
    ['2025-02-30', false],
    ['2025-2-03', false],
    ['2025-13-01', false],
    ['2025-01-01T00:00', false],
    [' 2025-01-01', false],
    [20250101, false],
  ])('%j → %s', (text, ok) => {
    const date = isResultsDate(text);
    expect(date !== undefined).toBe(ok);
    if (date) expect(date.getHours()).toBe(12);
  });
});

describe('decideRole', () => {
  const bridge = {};
  it.each([
    ['/app/sign-in', { quorvQuickAdd: bridge }, 'sign-in'],
    ['/app/connect', { quorvDesktop: bridge }, 'connect'],
    ['/app/sign-in/', { quorvQuickAdd: bridge }, 'quick-add'],
    ['/app', { quorvMiniFocus: bridge, quorvQuickAdd: bridge }, 'mini-focus'],
    ['/app/list', { quorvDesktop: bridge }, 'main'],
    ['/app/list', {}, 'main'],
  ] as const)('%s with %o is %s', (path, globals, role) => {
    expect(decideRole(path, globals)).toBe(role);
  });

  it.each([
    [{ protocol: 'https:', origin: 'https://quorvanel.app' }, 'https://quorvanel.app'],
    [{ protocol: 'app:', origin: 'null' }, 'https://app.quorvanel.invalid'],
  ])('router origin for %o', (location, origin) => {
    expect(routerOrigin(location)).toBe(origin);
    expect(new URL(routerOrigin(location)).hostname.endsWith('.invalid') || location.protocol !== 'app:').toBe(true);
  });

  it.each([
    ['/app/list', '/list'],
    ['/app', '/'],
    ['/list', '/list'],
    ['/application', '/application'],
  ])('relative path of %s is %s', (path, relative) => {
    expect(relativePath(path)).toBe(relative);
  });
});

describe('results search', () => {
  beforeEach(async () => {
    await resetDatabase();
    await ensureLocalRows();
    // A workspace that is not set up shows the first-run flow instead of any page.
    await runAction('guest', { kind: 'setup', timezone: 'UTC', titles: ['One task'] });
  });
  afterEach(cleanup);

  it.each([
    ['/app/results?period=year&date=2025-02-30', { period: 'week' }],
    ['/app/results?period=year&date=2025-13-01', { period: 'week' }],
    ['/app/results?period=month&extra=1', { period: 'month' }],
    ['/app/results?period=quarter&date=2024-02-29', { period: 'quarter', date: '2024-02-29' }],
  ])('%s is seen by the page as %o', async (address, expected) => {
    const router = createMainRouter(mainPages, createMemoryHistory({ initialEntries: [address] }));
    render(<RouterProvider router={router} />);
    await screen.findByRole('heading', { name: 'Results' });
    await waitFor(() => expect(router.state.matches.at(-1)?._strictSearch).toEqual(expected));
  });
});
