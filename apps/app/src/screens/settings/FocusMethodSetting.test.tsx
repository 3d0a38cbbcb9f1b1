// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, screen, waitFor } from '@testing-library/react';
import { withPreset, type FocusSettings, type WorkspaceAction } from '@/domain';
import { workspace } from '@/domain/reducer.testkit';
import { FOCUS_SAVE_FAILED, FocusMethodSetting, focusMethodHelpText } from './FocusMethodSetting';
import { renderInWorkspace } from './settings.testkit';

afterEach(cleanup);

const LAST_SESSION = 'Applies to your next focus session.';
const LATEST_APP = ' Methods other than Final Version need the latest app on every device.';
const base = workspace([]).focusSettings as FocusSettings;
const stored = (settings: Partial<FocusSettings>, extra: Parameters<typeof workspace>[1] = {}) =>
  workspace([], { focusSettings: { ...base, ...settings }, ...extra });

const methodSelect = () => screen.getByRole('combobox', { name: 'Focus method' }) as HTMLSelectElement;
const savedFocus = (actions: WorkspaceAction[]) =>
  actions.map((a) => (a.kind === 'settings' ? a.focusSettings : undefined));
const customize = () => screen.getByText('Customize').closest('details') as HTMLDetailsElement;

describe('focusMethodHelpText', () => {
  it.each([
    [
      { supported: true, preset: 'stand-out', customOpen: false, hasAccount: false },
      'Pick whatever stands out, then work your picks in list order. Unfinished tasks go to the end of your list. ' +
        LAST_SESSION,
    ],
    [
      { supported: true, preset: 'stand-out', customOpen: false, hasAccount: true },
      'Pick whatever stands out, then work your picks in list order. Unfinished tasks go to the end of your list. ' +
        LAST_SESSION +
        LATEST_APP,
    ],
    [
      { supported: true, preset: 'final-version', customOpen: false, hasAccount: true },
      'Start with the oldest task, pick what draws you more than your last pick, and work from your last pick. ' +
        LAST_SESSION,
    ],
    [
      { supported: true, preset: 'final-version', customOpen: true, hasAccount: false },
      'Your own combination of the settings below. ' + LAST_SESSION,
    ],
    [
      { supported: true, preset: null, customOpen: false, hasAccount: true },
      'Your own combination of the settings below. ' + LAST_SESSION + LATEST_APP,
    ],
    [
      { supported: false, preset: 'five-tasks', customOpen: false, hasAccount: true },
      'Update the server to change focus methods. ' + LAST_SESSION,
    ],
  ] as const)('%o', (input, expected) => {
    expect(focusMethodHelpText(input)).toBe(expected);
  });
});

describe('FocusMethodSetting', () => {
  it('is locked with the server hint when the account service lacks focus methods', () => {
    renderInWorkspace(stored({}, { accountId: 'acct-1', features: [] }), <FocusMethodSetting />);
    expect(methodSelect()).toBeDisabled();
    expect(screen.getByText(/^Update the server to change focus methods\./)).toBeInTheDocument();
  });

  it('lets a guest choose a preset and saves its five settings over the current ones', async () => {
    const { user, control } = renderInWorkspace(stored(withPreset({}, 'little-and-often')), <FocusMethodSetting />);
    expect(methodSelect().value).toBe('little-and-often');
    expect(customize().open).toBe(false);
    await user.selectOptions(methodSelect(), 'stand-out');
    await waitFor(() => expect(methodSelect().value).toBe('stand-out'));
    expect(savedFocus(control.actions)).toEqual([
      { ...base, requireFirst: false, workFrom: 'beginning', limit: null, loop: false, supply: 'pick' },
    ]);
    expect(control.current().focusSettings).toMatchObject({ requireFirst: false, limit: null, loop: false });
    await waitFor(() => expect(methodSelect()).toBeEnabled());
  });

  it('opens Customize for Custom without saving, and shows a matching preset only once closed', async () => {
    const { user, control } = renderInWorkspace(stored(withPreset({}, 'little-and-often')), <FocusMethodSetting />);
    await user.selectOptions(methodSelect(), 'custom');
    expect(control.actions).toEqual([]);
    expect(customize().open).toBe(true);
    const limit = screen.getByRole('combobox', { name: 'Limit' });
    await user.selectOptions(limit, '6');
    await waitFor(() => expect(control.current().focusSettings?.limit).toBe(6));
    await waitFor(() => expect(limit).toBeEnabled());
    await user.selectOptions(limit, '5');
    await waitFor(() => expect(control.current().focusSettings?.limit).toBe(5));
    await waitFor(() => expect(limit).toBeEnabled());
    expect(methodSelect().value).toBe('custom');
    await user.click(screen.getByText('Customize'));
    await waitFor(() => expect(methodSelect().value).toBe('little-and-often'));
  });

  it('keeps Customize open while the stored settings match no preset', () => {
    renderInWorkspace(stored({ ...withPreset({}, 'little-and-often'), limit: 7 }), <FocusMethodSetting />);
    expect(methodSelect().value).toBe('custom');
    expect(customize().open).toBe(true);
    expect(screen.getByText(/^Your own combination of the settings below\./)).toBeInTheDocument();
  });

  it('turning the session loop on without a limit also sets picking more by hand', async () => {
    const { user, control } = renderInWorkspace(
      stored({ ...withPreset({}, 'stand-out'), supply: 'auto' }),
      <FocusMethodSetting />,
    );
    await user.selectOptions(methodSelect(), 'custom');
    await user.click(screen.getByRole('checkbox', { name: 'Keep unfinished tasks in the session' }));
    await waitFor(() => expect(control.actions).toHaveLength(1));
    expect(savedFocus(control.actions)[0]).toMatchObject({ loop: true, supply: 'pick', limit: null });
    await waitFor(() => expect(control.current().focusSettings).toMatchObject({ loop: true, supply: 'pick' }));
  });

  it.each([
    ['No limit while supply is automatic', { limit: 5, loop: true, supply: 'auto' as const }, 'Limit', 'none'],
    [
      'automatic supply while there is no limit',
      { limit: null, loop: true, supply: 'pick' as const },
      'After the first pass',
      'auto',
    ],
  ])('refuses %s', (_name, settings, control, value) => {
    renderInWorkspace(stored({ ...withPreset({}, 'five-tasks'), ...settings }), <FocusMethodSetting />);
    const select = screen.getByRole('combobox', { name: control });
    const option = [...(select as HTMLSelectElement).options].find((o) => o.value === value);
    expect(option?.disabled).toBe(true);
  });

  it('disables the supply select and explains why while the loop is off', () => {
    renderInWorkspace(stored({ ...withPreset({}, 'stand-out'), limit: 4 }), <FocusMethodSetting />);
    expect(screen.getByRole('combobox', { name: 'After the first pass' })).toBeDisabled();
    expect(screen.getByText('Turn on keeping unfinished tasks to add more after the first pass.')).toBeInTheDocument();
  });

  it('shows its own sentence and the stored method again when saving fails', async () => {
    const { user, control } = renderInWorkspace(stored(withPreset({}, 'final-version')), <FocusMethodSetting />);
    control.failWith = 'Invalid focus settings';
    await user.selectOptions(methodSelect(), 'five-tasks');
    expect(await screen.findByText(FOCUS_SAVE_FAILED)).toHaveAttribute('role', 'status');
    await waitFor(() => expect(methodSelect().value).toBe('final-version'));
    expect(methodSelect()).toBeEnabled();
  });
});
