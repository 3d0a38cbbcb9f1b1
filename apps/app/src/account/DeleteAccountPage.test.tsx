// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { newWorkspaceDocument } from '@/domain';
import { checkSession, offlineDb, prepareSignIn, runAction, type SessionRecord } from '@/store';
import { resetSyncState } from '@/store/syncState';
import { settle, titles } from '@/store/sessionCheck.testkit';
import { renderRoutedPage } from '@/screens/settings/settings.testkit';
import { accountPage, type AccountPage } from './account.testkit';
import { DeleteAccountPage, deletionDisplay, PRIVACY_POLICY_URL } from './DeleteAccountPage';

let page: AccountPage | undefined;

afterEach(() => {
  cleanup();
  page?.stop();
  page = undefined;
  resetSyncState();
  vi.restoreAllMocks();
  delete (window as { quorvDesktop?: unknown }).quorvDesktop;
  window.history.replaceState(null, '', '/');
});

/** Ada signed in and synced, with separate guest work on the device. */
async function signedIn(name: string | null = 'Ada') {
  const p = (page = await accountPage('/app/delete-account'));
  await runAction('guest', { kind: 'setup', timezone: 'UTC', titles: ['Guest task'] });
  const ada = p.service.control.createUser(name === null ? {} : { name }).id;
  if (name === null) p.service.control.user(ada)!.name = null as never;
  await offlineDb.settings.update('session', { declined: [ada] });
  await prepareSignIn();
  p.openSession(ada);
  await checkSession();
  await settle();
  return { p, ada };
}

const show = () => ({
  ...renderRoutedPage(newWorkspaceDocument('UTC'), '/delete-account', () => <DeleteAccountPage />),
  user: userEvent.setup({ delay: null }),
});
const deleteButton = () => screen.getByRole('button', { name: 'Permanently delete account' });
const pendingLine = /^Deletion is awaiting confirmation from the server\./;

describe('deletionDisplay', () => {
  const user = { id: 'u1' };
  const deletion = (status: string) => ({ accountId: 'u1', receipt: 'r', status });
  it.each<[string, Partial<SessionRecord> | undefined, string]>([
    ['a confirmed deletion and no user', { user: null, deletion: deletion('deleted') }, 'deleted'],
    ['a pending deletion', { user, deletion: deletion('pending') }, 'pending'],
    ['a pending deletion without a user', { user: null, deletion: deletion('pending') }, 'pending'],
    ['a user', { user }, 'ready'],
    ['a user and an old deletion of another account', { user, deletion: deletion('deleted') }, 'ready'],
    ['nobody', { user: null }, 'signed-out'],
    ['no record', undefined, 'signed-out'],
  ])('%s → %s', (_, record, expected) => {
    expect(deletionDisplay(record as SessionRecord | undefined)).toBe(expected);
  });
});

describe('DeleteAccountPage', () => {
  it('enables the delete button only for exactly DELETE', async () => {
    await signedIn();
    show();
    const input = await screen.findByLabelText('Type DELETE to confirm');
    for (const text of ['delete', ' DELETE', 'DELETE ', 'DELET', 'DELETEE', '']) {
      fireEvent.change(input, { target: { value: text } });
      expect(deleteButton()).toBeDisabled();
    }
    fireEvent.change(input, { target: { value: 'DELETE' } });
    expect(deleteButton()).toBeEnabled();
  });

  it('deletes the account, shows the deleted state and keeps the guest work', async () => {
    const { p, ada } = await signedIn();
    const { user } = show();
    expect(await screen.findByText(/^Delete your Quorvanel account \(Ada\) and all synced tasks/)).toBeInTheDocument();
    await user.type(screen.getByLabelText('Type DELETE to confirm'), 'DELETE');
    await user.click(deleteButton());
    expect(
      await screen.findByText(
        'Your Quorvanel account and synced workspace have been deleted. Your account data on this device has been removed.',
      ),
    ).toHaveAttribute('role', 'status');
    expect(screen.queryByLabelText('Type DELETE to confirm')).toBeNull();
    expect(p.service.control.user(ada)?.deleted).toBe(true);
    expect(titles((await offlineDb.workspaces.get('guest'))!.local)).toEqual(['Guest task']);
  });

  it('a deletion the service still reports pending keeps the pending state and offers the check again', async () => {
    const { p, ada } = await signedIn();
    p.service.control.holdDeletions(true);
    const { user } = show();
    await user.type(await screen.findByLabelText('Type DELETE to confirm'), 'DELETE');
    await user.click(deleteButton());
    expect(await screen.findByText(pendingLine)).toHaveAttribute('role', 'status');
    const retry = screen.getByRole('button', { name: 'Retry / check deletion' });
    await waitFor(() => expect(retry).toBeEnabled());
    await user.click(retry);
    await waitFor(() => expect(retry).toBeEnabled());
    expect(screen.getByText(pendingLine)).toBeInTheDocument();
    expect(screen.queryByRole('alert')).toBeNull();
    // Nothing is final yet: the account's data stays on the device, locked.
    expect((await offlineDb.workspaces.get(`account:${ada}`))?.locked).toBe(true);
    expect((await offlineDb.settings.get('session'))?.user?.id).toBe(ada);

    p.service.control.holdDeletions(false);
    await user.click(retry);
    expect(await screen.findByText(/have been deleted/)).toBeInTheDocument();
  });

  it('a failed confirmation stays pending with its message; after the session expired it offers to sign in', async () => {
    const { p, ada } = await signedIn();
    p.service.control.fail({ method: 'POST', path: '/api/account/deletion', status: 503, message: 'Service is busy.' });
    const { user } = show();
    await user.type(await screen.findByLabelText('Type DELETE to confirm'), 'DELETE');
    await user.click(deleteButton());
    expect(await screen.findByRole('alert')).toHaveTextContent('Service is busy.');
    expect(screen.getByText(pendingLine)).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Sign in to finish deletion' })).toBeNull();

    p.service.control.expireSessions(ada);
    await user.click(screen.getByRole('button', { name: 'Retry / check deletion' }));
    await waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent('Your session has ended. Sign in again.'));
    // The continuity loop marks the record on the 401's "session-expired"; the page follows it.
    await offlineDb.settings.update('session', { needsSignin: true });
    expect(await screen.findByRole('button', { name: 'Sign in to finish deletion' })).toBeEnabled();
    expect(screen.getByText(pendingLine)).toBeInTheDocument();
  });

  it('a user without a name reads the first paragraph without parentheses', async () => {
    await signedIn(null);
    show();
    expect(
      await screen.findByText(
        'Delete your Quorvanel account and all synced tasks, goals, lists, labels, schedules, and activity history.',
      ),
    ).toBeInTheDocument();
  });

  it('a signed-out device offers to sign in', async () => {
    page = await accountPage('/app/delete-account');
    show();
    expect(await screen.findByRole('button', { name: 'Sign in to delete your account' })).toBeEnabled();
    expect(screen.getByRole('link', { name: 'Back to settings' })).toHaveAttribute('href', '/settings');
  });

  it('on the desktop opens the privacy page in the browser and shows a refusal', async () => {
    page = await accountPage('/app/delete-account');
    const openAccountLink = vi.fn(async () => {
      throw new Error('Could not open the browser');
    });
    (window as { quorvDesktop?: unknown }).quorvDesktop = { openAccountLink };
    const { user } = show();
    const link = await screen.findByRole('link', { name: 'Privacy Policy' });
    expect(link).toHaveAttribute('href', PRIVACY_POLICY_URL);
    await user.click(link);
    expect(openAccountLink).toHaveBeenCalledWith(PRIVACY_POLICY_URL);
    expect(await screen.findByRole('alert')).toHaveTextContent('Could not open the browser');
    expect(window.location.pathname).toBe('/app/delete-account');
  });
});
