// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { apiFetch } from '@/api';
import { offlineDb } from '@/store';
import { resetSyncState } from '@/store/syncState';
import { ORIGIN } from '@/store/sessionCheck.testkit';
import { accountPage, signInAs, type AccountPage } from './account.testkit';
import { PROVIDERS_LOAD_FAILED, SignInPage } from './SignInPage';

let page: AccountPage | undefined;

afterEach(() => {
  cleanup();
  page?.stop();
  page = undefined;
  resetSyncState();
  vi.useRealTimers();
  vi.restoreAllMocks();
  window.history.replaceState(null, '', '/');
});

const codeField = () => screen.getByLabelText('Six-digit code');
const lastCode = (p: AccountPage) => p.service.control.mailbox().at(-1)!.code;

async function sendCode(p: AccountPage, user = userEvent.setup({ delay: null }), email = 'ada@example.test') {
  await user.type(await screen.findByLabelText('Email address'), email);
  await user.click(screen.getByRole('button', { name: 'Send email code' }));
  await screen.findByLabelText('Six-digit code');
  return p.bodies('/auth/email/request').at(-1)!;
}

describe('SignInPage', () => {
  it('signs in a new user with an email code and goes to the destination', async () => {
    const p = (page = await accountPage('/app/sign-in?destination=/app/delete-account'));
    const user = userEvent.setup({ delay: null });
    render(<SignInPage />);
    expect(await screen.findByRole('button', { name: 'Continue with Google' })).toBeEnabled();
    expect(screen.getByRole('button', { name: 'Continue with Apple' })).toBeEnabled();

    await user.click(screen.getByRole('checkbox', { name: 'Email me Quorvanel news, tips, and offers.' }));
    const request = await sendCode(p, user);
    expect(request).toEqual({
      email: 'ada@example.test',
      marketingOptIn: true,
      challenge: expect.stringMatching(/^[A-Za-z0-9_-]{43}$/),
      destination: '/app/delete-account',
    });
    expect((await offlineDb.settings.get('session'))?.loginRequested).toBe(true);
    expect(screen.getByLabelText('Email address')).toBeDisabled();
    expect(screen.getByRole('checkbox')).toBeDisabled();

    // Letters and spaces never reach the field; at most six digits do.
    await user.type(codeField(), '12a 3b4567');
    expect(codeField()).toHaveValue('123456');
    await user.clear(codeField());
    await user.type(codeField(), lastCode(p));
    await user.click(screen.getByRole('button', { name: 'Verify code' }));
    await waitFor(() => expect(p.left).toEqual(['/app/delete-account']));
    // The verifier that proves this page asked goes out only now, with the code.
    const [verify] = p.bodies('/auth/email/verify');
    expect(verify).toMatchObject({ code: lastCode(p), verifier: expect.stringMatching(/^[A-Za-z0-9_-]{43}$/) });
    // The page now holds the new user's session, with the marketing choice made before sending.
    const session = await apiFetch<{ id: string; email: string }>('/auth/session');
    expect(session.email).toBe('ada@example.test');
    expect(p.service.control.user(session.id)?.marketingOptIn).toBe(true);
  });

  it('shows the service’s refusal of a wrong code and keeps the ticket', async () => {
    const p = (page = await accountPage('/app/sign-in'));
    const user = userEvent.setup({ delay: null });
    render(<SignInPage />);
    await sendCode(p, user);
    const wrong = lastCode(p) === '000000' ? '111111' : '000000';
    await user.type(codeField(), wrong);
    await user.click(screen.getByRole('button', { name: 'Verify code' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('That code is not correct.');
    expect(screen.getByRole('button', { name: 'Verify code' })).toBeEnabled();
    expect(p.left).toEqual([]);
  });

  it('counts the resend down from 30 seconds, once a second, to “Resend code”', async () => {
    // The service reads the same clock, so its own 30-second limit passes with the page's.
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
    const p = (page = await accountPage('/app/sign-in'));
    const user = userEvent.setup({ delay: null, advanceTimers: vi.advanceTimersByTime });
    render(<SignInPage />);
    await sendCode(p, user);
    const resend = () => screen.getByRole('button', { name: /^Resend/ });
    expect(resend()).toHaveTextContent('Resend in 30s');
    expect(resend()).toBeDisabled();
    act(() => vi.advanceTimersByTime(1000));
    expect(resend()).toHaveTextContent('Resend in 29s');
    act(() => vi.advanceTimersByTime(28_000));
    expect(resend()).toHaveTextContent('Resend in 1s');
    act(() => vi.advanceTimersByTime(1000));
    expect(resend()).toHaveTextContent('Resend code');
    expect(resend()).toBeEnabled();

    await user.click(resend());
    await waitFor(() => expect(p.service.control.mailbox()).toHaveLength(2));
    await waitFor(() => expect(resend()).toHaveTextContent('Resend in 30s'));
    await user.click(screen.getByRole('button', { name: 'Use another email' }));
    expect(screen.queryByLabelText('Six-digit code')).toBeNull();
    expect(screen.getByLabelText('Email address')).toBeEnabled();
  });

  it('says so when the sign-in methods cannot be loaded', async () => {
    const p = (page = await accountPage('/app/sign-in'));
    p.service.control.fail({ path: '/auth/providers', status: 503 });
    render(<SignInPage />);
    expect(await screen.findByRole('alert')).toHaveTextContent(PROVIDERS_LOAD_FAILED);
    expect(screen.queryByRole('button', { name: /Continue with/ })).toBeNull();
    expect(screen.queryByLabelText('Email address')).toBeNull();
  });

  it.each([
    { name: 'an enabled provider starts once, after the list loads', query: 'apple', apple: true, starts: 1 },
    { name: 'a provider the service does not enable is ignored', query: 'apple', apple: false, starts: 0 },
    { name: 'email is not a provider page', query: 'email', apple: true, starts: 0 },
  ])('the provider query: $name', async ({ query, apple, starts }) => {
    const p = (page = await accountPage(`/app/sign-in?provider=${query}`, { providers: { apple } }));
    const { rerender } = render(<SignInPage />);
    await screen.findByRole('button', { name: 'Continue with Google' });
    rerender(<SignInPage />);
    await waitFor(() => expect(p.bodies('/auth/apple/start')).toHaveLength(starts));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(p.bodies('/auth/apple/start')).toHaveLength(starts);
    expect(p.left.length).toBe(starts);
    if (starts) expect(new URL(p.left[0]!).pathname).toBe('/auth/apple/login');
  });

  it('a provider button sends only the challenge and opens the provider’s page', async () => {
    const p = (page = await accountPage('/app/sign-in'));
    const user = userEvent.setup({ delay: null });
    render(<SignInPage />);
    await user.click(await screen.findByRole('button', { name: 'Continue with Google' }));
    await waitFor(() => expect(p.left).toHaveLength(1));
    expect(p.bodies('/auth/google/start')).toEqual([
      { challenge: expect.stringMatching(/^[A-Za-z0-9_-]{43}$/), destination: '/app/', marketingOptIn: false },
    ]);
    expect(new URL(p.left[0]!).pathname).toBe('/auth/google/login');
  });

  it('with a pending provider sign-in: no provider buttons or checkbox, and the request carries pendingId', async () => {
    const p = (page = await accountPage('/app/sign-in?pending=p-17'));
    render(<SignInPage />);
    await screen.findByLabelText('Email address');
    expect(screen.getByRole('status')).toHaveTextContent(
      'Verify the email address you use with your provider to finish signing in.',
    );
    expect(screen.queryByRole('button', { name: /Continue with/ })).toBeNull();
    expect(screen.queryByRole('checkbox')).toBeNull();
    expect(await sendCode(p)).toMatchObject({ pendingId: 'p-17', marketingOptIn: false });
  });

  it.each([
    ['//evil.example/app/', '/app/'],
    ['https://evil.example/app/', '/app/'],
    ['/app/connect?transaction=t1', '/app/connect?transaction=t1'],
  ])('a destination query %s goes to the service as %s', async (destination, sent) => {
    const p = (page = await accountPage(`/app/sign-in?destination=${encodeURIComponent(destination)}`));
    render(<SignInPage />);
    expect((await sendCode(p)).destination).toBe(sent);
  });

  it('in linking mode on the desktop opens the provider’s continue page through the shell', async () => {
    const p = (page = await accountPage('/app/settings', { desktop: true }));
    signInAs(p, 'Ada');
    // The stand-in shell has no link opener; the real one accepts only the continue page checked below.
    const openAuth = vi.fn(async (_address: string) => null);
    Object.assign(window.quorvDesktop!, { openAuth });
    render(<SignInPage linking />);
    await userEvent.setup({ delay: null }).click(await screen.findByRole('button', { name: 'Connect Google' }));
    await waitFor(() => expect(openAuth).toHaveBeenCalledTimes(1));
    const address = new URL(openAuth.mock.calls[0]![0]);
    expect(address.origin + address.pathname).toBe(`${ORIGIN}/auth/continue`);
    expect(address.searchParams.get('id')).toMatch(/^[\w-]{43}$/);
    expect(address.searchParams.get('ticket')).toMatch(/^[\w-]{43}$/);
    expect(p.bodies('/auth/methods/google')).toEqual([
      { challenge: expect.stringMatching(/^[A-Za-z0-9_-]{43}$/), destination: '/app/settings', marketingOptIn: false },
    ]);
    expect(p.left).toEqual([]);
  });

  it('in linking mode connects an email method to the signed-in account', async () => {
    const p = (page = await accountPage('/app/settings'));
    const ada = signInAs(p, 'Ada', 'ada@example.test');
    const done = vi.fn();
    const user = userEvent.setup({ delay: null });
    render(<SignInPage linking onDone={done} />);
    expect(await screen.findByRole('heading', { name: 'Connect a sign-in method' })).toBeInTheDocument();
    expect(await screen.findByRole('button', { name: 'Connect Google' })).toBeInTheDocument();
    expect(screen.queryByRole('checkbox')).toBeNull();
    await sendCode(p, user, 'ada.work@example.test');
    expect(p.bodies('/auth/methods/email')).toEqual([
      expect.objectContaining({ email: 'ada.work@example.test', marketingOptIn: false, destination: '/app/settings' }),
    ]);
    await user.type(codeField(), lastCode(p));
    await user.click(screen.getByRole('button', { name: 'Verify code' }));
    expect(await screen.findByRole('status')).toHaveTextContent('Sign-in method connected.');
    expect(done).toHaveBeenCalledTimes(1);
    expect(p.service.control.user(ada)?.methods).toContain('email');
    expect(p.left).toEqual([]);
    // Linking never asks the device to sign in.
    expect((await offlineDb.settings.get('session'))?.loginRequested).toBe(false);
  });
});
