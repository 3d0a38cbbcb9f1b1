// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { resetSyncState } from '@/store/syncState';
import { accountPage, signInAs, type AccountPage } from './account.testkit';
import { CONSENT_FINISH_FAILED, CONSENT_INVALID, ConnectAppPage } from './ConnectAppPage';

let page: AccountPage | undefined;

afterEach(() => {
  cleanup();
  page?.stop();
  page = undefined;
  resetSyncState();
  vi.restoreAllMocks();
  window.history.replaceState(null, '', '/');
});

const CLIENT = {
  clientName: 'Claude',
  clientId: 'https://claude.ai/oauth',
  scopes: ['offline_access', 'calendar:read', 'tasks:read'],
};

async function consentFor(init: Partial<typeof CLIENT> & { redirectUri?: string } = {}, signedIn = true) {
  const p = (page = await accountPage('/'));
  const transaction = p.service.control.createConsentTransaction({ ...CLIENT, ...init });
  window.history.replaceState(null, '', `/app/connect?transaction=${transaction}`);
  const user = signedIn ? signInAs(p, 'Ada') : undefined;
  render(<ConnectAppPage />);
  return { p, transaction, user };
}

describe('ConnectAppPage', () => {
  it.each([
    ['no transaction', '/app/connect'],
    ['an empty transaction', '/app/connect?transaction='],
    ['an error from the service', '/app/connect?transaction=t1&error=access_denied'],
  ])('with %s shows the invalid-request sentence and asks nothing', async (_, address) => {
    const p = (page = await accountPage(address));
    render(<ConnectAppPage />);
    expect(screen.getByRole('alert')).toHaveTextContent(CONSENT_INVALID);
    expect(screen.getByRole('heading')).toHaveTextContent('Connect an app');
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(p.sent).toEqual([]);
  });

  it('shows who asks for what, unknown permissions first, and Allow follows the service’s redirect', async () => {
    const { p, user } = await consentFor();
    expect(await screen.findByRole('heading', { name: 'Connect Claude' })).toBeInTheDocument();
    expect(screen.getByText(/wants to access your Quorvanel account/).textContent).toBe(
      'Claude (claude.ai) wants to access your Quorvanel account (Ada). Only continue if you started this connection.',
    );
    const permissions = within(screen.getByRole('region', { name: 'Requested permissions' }));
    expect(permissions.getAllByRole('listitem').map((item) => item.textContent)).toEqual([
      'calendar:read',
      'View your tasks, lists, and progress',
      'Stay connected for up to 30 days',
    ]);
    await userEvent.click(screen.getByRole('button', { name: 'Allow' }));
    await waitFor(() => expect(p.left).toHaveLength(1));
    const target = new URL(p.left[0]!);
    expect(target.origin + target.pathname).toBe('https://client.example.test/callback');
    expect(target.searchParams.get('code')).toMatch(/^[A-Za-z0-9_-]{43}$/);
    // Busy stays set while the browser leaves.
    expect(screen.getByRole('button', { name: 'Allow' })).toBeDisabled();
    expect(p.service.control.connections(user!).map((app) => app.clientName)).toEqual(['Claude']);
    expect(p.sent.filter((r) => r.method === 'POST').map((r) => [r.path, JSON.parse(r.body)])).toEqual([
      ['/auth/mcp/consent', { approve: true, csrfToken: expect.any(String) }],
    ]);
  });

  it('Deny answers false and connects nothing', async () => {
    const { p, user } = await consentFor();
    await userEvent.click(await screen.findByRole('button', { name: 'Deny' }));
    await waitFor(() => expect(p.left).toHaveLength(1));
    expect(new URL(p.left[0]!).searchParams.get('error')).toBe('access_denied');
    expect(p.service.control.connections(user!)).toEqual([]);
  });

  it.each(['javascript:alert(document.cookie)', 'data:text/html,hello'])(
    'never follows a redirect to %s',
    async (redirectUri) => {
      const { p } = await consentFor({ redirectUri });
      await userEvent.click(await screen.findByRole('button', { name: 'Allow' }));
      expect(await screen.findByRole('alert')).toHaveTextContent(CONSENT_FINISH_FAILED);
      expect(p.left).toEqual([]);
    },
  );

  it('a client id that is not an address shows no host', async () => {
    await consentFor({ clientId: 'local-assistant', clientName: 'Helper' });
    await screen.findByRole('heading', { name: 'Connect Helper' });
    expect(screen.getByText(/wants to access/).textContent).toBe(
      'Helper wants to access your Quorvanel account (Ada). Only continue if you started this connection.',
    );
  });

  it('a signed-out user is sent to sign in and back to the same request', async () => {
    const { p, transaction } = await consentFor({}, false);
    await userEvent.click(await screen.findByRole('button', { name: 'Sign in to continue' }));
    expect(
      screen.getByText('Sign in to Quorvanel to choose whether this app can access your tasks.'),
    ).toBeInTheDocument();
    expect(p.left).toEqual([
      `/app/sign-in?destination=${encodeURIComponent(`/app/connect?transaction=${transaction}`)}`,
    ]);
  });

  it('an expired request shows the service’s message', async () => {
    const p = (page = await accountPage('/app/connect?transaction=gone'));
    signInAs(p, 'Ada');
    render(<ConnectAppPage />);
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'This connection request has expired. Start connecting again from the app.',
    );
    expect(screen.queryByRole('button', { name: 'Allow' })).toBeNull();
  });
});
