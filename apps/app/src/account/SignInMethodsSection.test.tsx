// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { resetSyncState } from '@/store/syncState';
import { accountPage, signInAs, type AccountPage } from './account.testkit';
import { SignInMethodsSection } from './SignInMethodsSection';

let page: AccountPage | undefined;

afterEach(() => {
  cleanup();
  page?.stop();
  page = undefined;
  resetSyncState();
  vi.restoreAllMocks();
  window.history.replaceState(null, '', '/');
});

describe('SignInMethodsSection', () => {
  it('shows nothing for a guest (no list from the service)', async () => {
    const p = (page = await accountPage('/app/settings'));
    const { container } = render(<SignInMethodsSection />);
    await waitFor(() => expect(p.trail()).toEqual(['GET /auth/methods 401']));
    expect(container).toBeEmptyDOMElement();
  });

  it('lists the methods, connects another one and reloads the list when the window gains focus', async () => {
    const p = (page = await accountPage('/app/settings'));
    const ada = signInAs(p, 'Ada', 'ada@example.test');
    p.service.control.user(ada)!.methods = ['google', 'apple'];
    render(<SignInMethodsSection />);
    const section = within(await screen.findByRole('region', { name: 'Sign-in methods' }));
    expect(section.getByText('Google, Apple')).toBeInTheDocument();

    const user = userEvent.setup({ delay: null });
    await user.click(section.getByRole('button', { name: 'Connect another method' }));
    await user.type(await section.findByLabelText('Email address'), 'ada@example.test');
    await user.click(section.getByRole('button', { name: 'Send email code' }));
    await user.type(await section.findByLabelText('Six-digit code'), p.service.control.mailbox().at(-1)!.code);
    await user.click(section.getByRole('button', { name: 'Verify code' }));
    expect(await section.findByText('Google, Apple, Email')).toBeInTheDocument();
    expect(section.getByText('Sign-in method connected.')).toBeInTheDocument();

    p.service.control.user(ada)!.methods = ['email'];
    act(() => void window.dispatchEvent(new Event('focus')));
    expect(await section.findByText('Email')).toBeInTheDocument();
    await user.click(section.getByRole('button', { name: 'Connect another method' }));
    expect(section.queryByRole('heading', { name: 'Connect a sign-in method' })).toBeNull();
  });
});
