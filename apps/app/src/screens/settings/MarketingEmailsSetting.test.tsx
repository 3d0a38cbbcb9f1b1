// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MarketingEmailsSetting, PREFERENCE_LOAD_FAILED, PREFERENCE_SAVE_FAILED } from './MarketingEmailsSetting';

// The service is replaced by calls the test answers one by one; apiFetch itself is tested with a real HTTP exchange in the api area.
interface Call {
  path: string;
  options: { method?: string; headers?: unknown; body?: unknown } | undefined;
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}
const calls: Call[] = [];
vi.mock('@/api', () => ({
  apiFetch: (path: string, options?: Call['options']) =>
    new Promise((resolve, reject) => calls.push({ path, options, resolve, reject })),
}));

beforeEach(() => {
  calls.length = 0;
});
afterEach(cleanup);

const box = () => screen.getByRole('checkbox', { name: 'Marketing emails' });
const status = () => screen.getByRole('status');
const answer = async (index: number, value: unknown) => act(async () => calls[index]!.resolve(value));
const refuse = async (index: number) => act(async () => calls[index]!.reject(new Error('offline')));

describe('MarketingEmailsSetting', () => {
  it('loads the preference and stays disabled until it is known', async () => {
    render(<MarketingEmailsSetting />);
    expect(box()).toBeDisabled();
    expect(status()).toHaveTextContent('Loading…');
    expect(calls.map((c) => [c.path, c.options?.method])).toEqual([['/auth/preferences', undefined]]);
    await answer(0, { marketingOptIn: true });
    expect(box()).toBeChecked();
    expect(box()).toBeEnabled();
    expect(status()).toHaveTextContent('');
  });

  it('offers Retry after a failed load, and retrying loads again', async () => {
    const user = userEvent.setup();
    render(<MarketingEmailsSetting />);
    await refuse(0);
    expect(status()).toHaveTextContent(PREFERENCE_LOAD_FAILED);
    expect(box()).toBeDisabled();
    await user.click(screen.getByRole('button', { name: 'Retry' }));
    await answer(1, { marketingOptIn: false });
    expect(box()).toBeEnabled();
    expect(box()).not.toBeChecked();
    expect(screen.queryByRole('button', { name: 'Retry' })).not.toBeInTheDocument();
  });

  it('saves a toggle as JSON and sends one request for two quick toggles; a focus meanwhile loads nothing', async () => {
    render(<MarketingEmailsSetting />);
    await answer(0, { marketingOptIn: false });
    // Two clicks before any re-render: the second must be dropped by the in-flight guard.
    act(() => {
      fireEvent.click(box());
      fireEvent.click(box());
    });
    fireEvent.focus(window);
    expect(calls).toHaveLength(2);
    expect(calls[1]!.options).toEqual({
      method: 'PUT',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ marketingOptIn: true }),
    });
    expect(status()).toHaveTextContent('Saving…');
    expect(box()).toBeDisabled();
    await answer(1, { marketingOptIn: true });
    expect(box()).toBeChecked();
    expect(box()).toBeEnabled();
    fireEvent.focus(window);
    expect(calls).toHaveLength(3);
    expect(calls[2]!.options?.method).toBeUndefined();
  });

  it('shows the save sentence and the answered state when saving fails', async () => {
    const user = userEvent.setup();
    render(<MarketingEmailsSetting />);
    await answer(0, { marketingOptIn: true });
    await user.click(box());
    await refuse(1);
    expect(status()).toHaveTextContent(PREFERENCE_SAVE_FAILED);
    expect(box()).toBeChecked();
    await waitFor(() => expect(box()).toBeEnabled());
  });

  it('applies only the newest answer when loads overlap', async () => {
    render(<MarketingEmailsSetting />);
    fireEvent.focus(window);
    expect(calls).toHaveLength(2);
    await answer(1, { marketingOptIn: false });
    await answer(0, { marketingOptIn: true });
    expect(box()).not.toBeChecked();
  });

  it('stops loading on window focus once the section went away', async () => {
    const { unmount } = render(<MarketingEmailsSetting />);
    unmount();
    fireEvent.focus(window);
    expect(calls).toHaveLength(1);
  });
});
