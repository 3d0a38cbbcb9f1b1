// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, screen, waitFor } from '@testing-library/react';
import type { Appearance, QuorvTheme } from '@/ui/theme';
import { workspace } from '@/domain/reducer.testkit';
import { readHideEarlierAttempts } from './list/preferences';
import { SHORTCUT_SETTINGS_EVENT, SettingsPage } from './SettingsPage';
import { APPEARANCE_FAILED } from './settings/AppearanceSetting';
import { renderRoutedPage } from './settings/settings.testkit';

// The service is never reached from these tests; the consent section has its own.
const apiCalls: string[] = [];
vi.mock('@/api', () => ({
  apiFetch: (path: string) => {
    apiCalls.push(path);
    return new Promise(() => {});
  },
}));

/** A theme object like the bootstrap script's, holding its value in memory. */
function installTheme(initial: Appearance, set?: (value: string) => Promise<void>) {
  let value: Appearance = initial;
  const theme: QuorvTheme = {
    get: () => value,
    force: () => {},
    set: set ?? (async (next) => void (value = next as Appearance)),
  };
  window.quorvTheme = theme;
  return { change: (next: Appearance) => (value = next) };
}

beforeEach(() => {
  apiCalls.length = 0;
  window.localStorage.clear();
});
afterEach(() => {
  cleanup();
  delete window.quorvTheme;
  delete (window as { quorvDesktop?: unknown }).quorvDesktop;
});

const select = (name: string) => screen.getByRole('combobox', { name }) as HTMLSelectElement;
const optionTexts = (name: string) => [...select(name).options].map((o) => o.textContent);
const openPage = (doc = workspace([])) => renderRoutedPage(doc, '/settings', SettingsPage);

describe('SettingsPage', () => {
  it('lists the week days and pick delays with the stored values selected', async () => {
    openPage(workspace([], { weekStartsOn: 3, pickDelayMs: 350 }));
    expect(await screen.findByRole('heading', { level: 1, name: 'Settings' })).toBeInTheDocument();
    expect(optionTexts('Week starts on')).toEqual([
      'Sunday',
      'Monday',
      'Tuesday',
      'Wednesday',
      'Thursday',
      'Friday',
      'Saturday',
    ]);
    expect(select('Week starts on').value).toBe('3');
    expect(optionTexts('Pick delay')).toEqual(['Off', '350 ms', '700 ms', '1 second']);
    expect(select('Pick delay').value).toBe('350');
  });

  it.each([
    ['Week starts on', '0', { weekStartsOn: 0 }],
    ['Pick delay', '1000', { pickDelayMs: 1000 }],
  ])('saves %s as a settings action', async (name, value, fields) => {
    const { user, control } = openPage();
    await user.selectOptions(await screen.findByRole('combobox', { name }), value);
    await waitFor(() => expect(select(name).value).toBe(value));
    expect(control.actions).toEqual([{ kind: 'settings', ...fields }]);
    expect(control.current()).toMatchObject(fields);
  });

  it('saves the swipe choice and shows the stored value again after a failed run', async () => {
    const { user, control } = openPage();
    const swipe = await screen.findByRole('checkbox', { name: 'Swipe to pick tasks' });
    expect(swipe).toBeChecked();
    await user.click(swipe);
    await waitFor(() => expect(swipe).not.toBeChecked());
    expect(control.current().swipeToPickEnabled).toBe(false);
    control.failWith = 'Could not save on this device';
    await user.selectOptions(select('Pick delay'), '0');
    await waitFor(() => expect(select('Pick delay')).toBeEnabled());
    expect(select('Pick delay').value).toBe('700');
  });

  it('has no desktop controls or consent section in a browser guest workspace', async () => {
    openPage();
    await screen.findByRole('heading', { name: 'Settings' });
    expect(screen.queryByRole('button', { name: 'Quick add shortcut' })).not.toBeInTheDocument();
    expect(screen.queryByRole('region', { name: 'Marketing emails' })).not.toBeInTheDocument();
    expect(screen.queryByRole('region', { name: 'Connected apps' })).not.toBeInTheDocument();
    // The sign-in methods are asked for anyway: the service's answer decides whether they show.
    expect(apiCalls).toEqual(['/auth/methods']);
  });

  it('asks for the shortcut dialog in the desktop shell and shows consent for an account', async () => {
    (window as { quorvDesktop?: unknown }).quorvDesktop = {};
    const asked = vi.fn();
    window.addEventListener(SHORTCUT_SETTINGS_EVENT, asked);
    const { user } = openPage(workspace([], { accountId: 'acct-1', features: ['focus-methods'] }));
    await user.click(await screen.findByRole('button', { name: 'Quick add shortcut' }));
    window.removeEventListener(SHORTCUT_SETTINGS_EVENT, asked);
    expect(asked).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('region', { name: 'Marketing emails' })).toBeInTheDocument();
    expect(screen.getByRole('region', { name: 'Connected apps' })).toBeInTheDocument();
    expect([...apiCalls].sort()).toEqual(['/auth/mcp/connections', '/auth/methods', '/auth/preferences']);
  });

  it('links to deleting the account and back to the list', async () => {
    const { user, router } = openPage();
    expect(await screen.findByRole('link', { name: 'Delete account' })).toHaveAttribute('href', '/delete-account');
    await user.click(screen.getByRole('link', { name: 'Back to list' }));
    await waitFor(() => expect(router.state.location.pathname).toBe('/list'));
  });
});

describe('AppearanceSetting', () => {
  it('follows the theme object and its change events', async () => {
    const theme = installTheme('dark');
    const { user } = openPage();
    expect(((await screen.findByRole('combobox', { name: 'Appearance' })) as HTMLSelectElement).value).toBe('dark');
    await user.selectOptions(select('Appearance'), 'light');
    await waitFor(() => expect(select('Appearance').value).toBe('light'));
    act(() => {
      theme.change('system');
      window.dispatchEvent(new Event('quorvanel:appearance'));
    });
    expect(select('Appearance').value).toBe('system');
  });

  it('shows its own sentence, not the shell’s, when saving fails', async () => {
    installTheme('system', async () => {
      throw new Error('state file unwritable');
    });
    const { user } = openPage();
    await user.selectOptions(await screen.findByRole('combobox', { name: 'Appearance' }), 'dark');
    expect(await screen.findByText(APPEARANCE_FAILED)).toBeInTheDocument();
    expect(screen.queryByText(/state file/)).not.toBeInTheDocument();
    expect(select('Appearance').value).toBe('system');
  });
});

describe('EarlierAttemptsSetting', () => {
  it('stores Hidden and Faded as the device preference', async () => {
    const { user } = openPage();
    const name = 'Earlier attempts of a task';
    expect(((await screen.findByRole('combobox', { name })) as HTMLSelectElement).value).toBe('faded');
    await user.selectOptions(select(name), 'hidden');
    expect(readHideEarlierAttempts()).toBe(true);
    await waitFor(() => expect(select(name).value).toBe('hidden'));
    await user.selectOptions(select(name), 'faded');
    expect(readHideEarlierAttempts()).toBe(false);
  });
});
