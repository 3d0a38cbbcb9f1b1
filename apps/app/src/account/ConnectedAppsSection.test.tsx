// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { DesktopRequestBridge } from '@/api';
import { resetSyncState } from '@/store/syncState';
import { answerConsent, getConsentRequest } from '@/store/accountService';
import { accountPage, signInAs, type AccountPage } from './account.testkit';
import { CONNECTIONS_LOAD_FAILED, ConnectedAppsSection, DISCONNECT_FAILED } from './ConnectedAppsSection';

let page: AccountPage | undefined;

afterEach(() => {
  cleanup();
  page?.stop();
  page = undefined;
  resetSyncState();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  window.history.replaceState(null, '', '/');
});

/** Connects an application the way the consent page does. */
async function connect(p: AccountPage, clientName: string, scopes: string[]) {
  const transaction = p.service.control.createConsentTransaction({ clientName, clientId: 'https://x.example', scopes });
  const request = await getConsentRequest({ transaction });
  await answerConsent({ approve: true, csrfToken: request.csrfToken }, { transaction });
}

const status = () => screen.getByRole('status');

describe('ConnectedAppsSection', () => {
  it('a service without connected applications (404) shows no section at all', async () => {
    const p = (page = await accountPage('/app/settings', { connectionsOffered: false }));
    signInAs(p, 'Ada');
    const { container } = render(<ConnectedAppsSection />);
    await waitFor(() => expect(p.trail()).toEqual(['GET /auth/mcp/connections 404']));
    await waitFor(() => expect(container).toBeEmptyDOMElement());
  });

  it.each([
    ['a server failure', { status: 503 }],
    ['a dropped connection', { drop: true }],
  ])('%s shows its sentence and keeps the section', async (_, fault) => {
    const p = (page = await accountPage('/app/settings'));
    signInAs(p, 'Ada');
    p.service.control.fail({ path: '/auth/mcp/connections', ...fault });
    render(<ConnectedAppsSection />);
    await waitFor(() => expect(status()).toHaveTextContent(CONNECTIONS_LOAD_FAILED));
    expect(screen.getByRole('heading', { name: 'Connected apps' })).toBeInTheDocument();
  });

  it('in the desktop shell, whose route list leaves connections to the browser, shows no section and no error', async () => {
    const p = (page = await accountPage('/app/settings', { desktop: true }));
    signInAs(p, 'Ada');
    const { container } = render(<ConnectedAppsSection />);
    await waitFor(() => expect(container).toBeEmptyDOMElement());
    expect(p.sent).toEqual([]);
  });

  // What the shell's request command does with the list request decides between hiding and the sentence.
  it.each<[string, DesktopRequestBridge['request'], boolean]>([
    ['refuses the route', () => Promise.reject(new Error('API route not permitted')), false],
    ['cannot reach the service', () => Promise.reject(new Error('Network request failed')), true],
    [
      'passes on a refusal of the service in the same words',
      async () => ({ status: 403, body: JSON.stringify({ message: 'API route not permitted' }) }),
      true,
    ],
  ])('when the desktop shell %s', async (_case, request, shown) => {
    vi.stubGlobal('quorvDesktop', { request, cancelRequest: () => {} });
    const { container } = render(<ConnectedAppsSection />);
    if (shown) await waitFor(() => expect(status()).toHaveTextContent(CONNECTIONS_LOAD_FAILED));
    else await waitFor(() => expect(container).toBeEmptyDOMElement());
  });

  it('an empty list explains what appears here', async () => {
    const p = (page = await accountPage('/app/settings'));
    signInAs(p, 'Ada');
    render(<ConnectedAppsSection />);
    expect(await screen.findByText('AI assistants you connect to Quorvanel appear here.')).toBeInTheDocument();
    expect(status()).toHaveTextContent('');
  });

  it('lists each app with its ordered permissions and date, and disconnects one', async () => {
    const p = (page = await accountPage('/app/settings'));
    const ada = signInAs(p, 'Ada');
    await connect(p, 'Claude', ['offline_access', 'tasks:read']);
    await connect(p, 'Notes bot', ['tasks:write', 'beta:x']);
    const [claude] = p.service.control.connections(ada);
    render(<ConnectedAppsSection />);
    const section = within(await screen.findByRole('region', { name: 'Connected apps' }));
    const rows = await section.findAllByRole('listitem');
    expect(rows.map((row) => row.textContent)).toEqual([
      `ClaudeView your tasks, lists, and progress · Stay connected for up to 30 daysConnected ${new Date(claude!.createdAt).toLocaleDateString()}Disconnect`,
      `Notes botbeta:x · Create and change your tasksConnected ${new Date(claude!.createdAt).toLocaleDateString()}Disconnect`,
    ]);
    p.sent.length = 0;
    await userEvent.click(within(rows[0]!).getByRole('button', { name: 'Disconnect' }));
    await waitFor(() => expect(section.getAllByRole('listitem')).toHaveLength(1));
    expect(p.trail()).toEqual([`DELETE /auth/mcp/connections/${claude!.id} 204`, 'GET /auth/mcp/connections 200']);
    expect(p.service.control.connections(ada).map((app) => app.clientName)).toEqual(['Notes bot']);
  });

  it('a failed disconnect says so and keeps the app', async () => {
    const p = (page = await accountPage('/app/settings'));
    const ada = signInAs(p, 'Ada');
    await connect(p, 'Claude', ['tasks:read']);
    p.service.control.fail({ method: 'DELETE', path: '/auth/mcp/connections/*', status: 500 });
    render(<ConnectedAppsSection />);
    const button = await screen.findByRole('button', { name: 'Disconnect' });
    await userEvent.click(button);
    await waitFor(() => expect(status()).toHaveTextContent(DISCONNECT_FAILED));
    expect(button).toBeEnabled();
    expect(p.service.control.connections(ada)).toHaveLength(1);
  });
});
