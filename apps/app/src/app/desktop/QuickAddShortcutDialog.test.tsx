// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { ShortcutState } from '../../desktop-contracts';
import { QuickAddShortcutDialog } from './QuickAddShortcutDialog';
import { SHORTCUT_SETTINGS_EVENT } from './shortcut';

afterEach(() => cleanup());

/** The main window's bridge as far as this component uses it, recording what it is sent. */
function fakeDesktop() {
  const recordCalls: boolean[] = [];
  let settings: ((payload: null) => void) | undefined;
  const desktop = {
    onSettings: (listener: (payload: null) => void) => {
      settings = listener;
      return () => (settings = undefined);
    },
    getShortcut: vi.fn(async (): Promise<ShortcutState> => ({ accelerator: 'Control+Alt+Space' })),
    setShortcut: vi.fn(async (value: string | null): Promise<ShortcutState> => ({ accelerator: value })),
    recordShortcut: vi.fn(async (value: boolean) => {
      recordCalls.push(value);
      return null;
    }),
  };
  return {
    desktop,
    recordCalls,
    settings: () => settings?.(null),
  };
}

function renderDialog() {
  const fake = fakeDesktop();
  const onSettings = vi.fn();
  const view = render(<QuickAddShortcutDialog desktop={fake.desktop} onSettings={onSettings} />);
  return { ...fake, onSettings, view, user: userEvent.setup() };
}

async function openDialog() {
  act(() => void window.dispatchEvent(new Event(SHORTCUT_SETTINGS_EVENT)));
  return screen.findByRole('dialog', { name: 'Quick add shortcut' });
}

const recordButton = () => screen.getByRole('button', { name: 'Record quick add shortcut' });

describe('the menu', () => {
  it('opens the settings screen when the menu asks', () => {
    const { settings, onSettings } = renderDialog();
    settings();
    expect(onSettings).toHaveBeenCalledTimes(1);
  });
});

describe('the shortcut dialog', () => {
  it('opens on the settings event with the current shortcut', async () => {
    const { desktop } = renderDialog();
    desktop.getShortcut.mockResolvedValueOnce({
      accelerator: 'Shift+Command+K',
      error: 'Shortcut unavailable. Choose another shortcut in Settings.',
    });
    await openDialog();
    expect(screen.getByText('Capture a task from any app while Quorvanel is running.')).toBeInTheDocument();
    expect(screen.getByText('Click to record. Include Ctrl, Alt, or Super.')).toBeInTheDocument();
    await waitFor(() => expect(recordButton()).toHaveTextContent('Shift+Super+K'));
    expect(screen.getByRole('alert')).toHaveTextContent('Shortcut unavailable. Choose another shortcut in Settings.');
  });

  // The shell grabs Command as the Super key: Mac names would point at keys a PC keyboard lacks.
  const macWords = /[⌃⌥⇧⌘]|Control|Option|Command/;

  it.each<[string, string | null, string]>([
    ['the default', 'Control+Alt+Space', 'Ctrl+Alt+Space'],
    ['Command as the Super key', 'Shift+Command+K', 'Shift+Super+K'],
    ['every modifier, in order', 'Control+Alt+Shift+Command+F12', 'Ctrl+Alt+Shift+Super+F12'],
    ['no shortcut', null, 'Disabled'],
  ])('names %s with the keys of a Linux keyboard', async (_case, accelerator, shown) => {
    const { desktop } = renderDialog();
    desktop.getShortcut.mockResolvedValueOnce({ accelerator });
    const dialog = await openDialog();
    await waitFor(() => expect(recordButton().textContent).toBe(shown));
    expect(dialog.textContent).not.toMatch(macWords);
  });

  it.each<[string, Parameters<typeof fireEvent.keyDown>[1], string, string]>([
    ['Super', { key: 'k', code: 'KeyK', metaKey: true }, 'Command+K', 'Super+K'],
    ['Ctrl and Alt', { key: 'ArrowUp', code: 'ArrowUp', ctrlKey: true, altKey: true }, 'Control+Alt+Up', 'Ctrl+Alt+Up'],
    [
      'Shift and Super',
      { key: '5', code: 'Digit5', shiftKey: true, metaKey: true },
      'Shift+Command+5',
      'Shift+Super+5',
    ],
  ])(
    'a recorded press with %s is saved in the stored form and shown by its Linux names',
    async (_case, press, saved, shown) => {
      const { desktop, user } = renderDialog();
      const dialog = await openDialog();
      await user.click(recordButton());
      await waitFor(() => expect(recordButton()).toHaveTextContent('Press a shortcut… Esc to cancel'));
      fireEvent.keyDown(recordButton(), press);
      await waitFor(() => expect(recordButton().textContent).toBe(shown));
      expect(desktop.setShortcut).toHaveBeenCalledWith(saved);
      expect(dialog.textContent).not.toMatch(macWords);
    },
  );

  it('records a combination from the physical keys and saves it at once', async () => {
    const { desktop, recordCalls, user } = renderDialog();
    await openDialog();
    await user.click(recordButton());
    await waitFor(() => expect(recordButton()).toHaveTextContent('Press a shortcut… Esc to cancel'));
    fireEvent.keyDown(recordButton(), { key: 'Control', code: 'ControlLeft', ctrlKey: true });
    expect(desktop.setShortcut).not.toHaveBeenCalled();
    fireEvent.keyDown(recordButton(), { key: 'K', code: 'KeyK', ctrlKey: true, shiftKey: true });
    await waitFor(() => expect(recordButton()).toHaveTextContent('Ctrl+Shift+K'));
    expect(desktop.setShortcut).toHaveBeenCalledWith('Control+Shift+K');
    expect(recordCalls).toEqual([true]);
  });

  it('records Super from its own press where the engine flags no key with it (WebKitGTK)', async () => {
    const { desktop, user } = renderDialog();
    await openDialog();
    const record = async (...presses: [string, Parameters<typeof fireEvent.keyDown>[1]][]) => {
      await user.click(recordButton());
      await waitFor(() => expect(recordButton()).toHaveTextContent('Press a shortcut…'));
      for (const [type, press] of presses) {
        if (type === 'down') fireEvent.keyDown(recordButton(), press);
        else fireEvent.keyUp(recordButton(), press);
      }
    };
    const superKey = { key: 'Super', code: 'OSLeft' };
    await record(
      ['down', superKey],
      ['down', { key: 'Shift', code: 'ShiftLeft', shiftKey: true }],
      ['down', { key: 'K', code: 'KeyK', shiftKey: true }],
    );
    await waitFor(() => expect(recordButton().textContent).toBe('Shift+Super+K'));
    expect(desktop.setShortcut.mock.calls).toEqual([['Shift+Command+K']]);

    // Released before the next chord: that one is without Super.
    fireEvent.keyUp(recordButton(), superKey);
    await record(['down', superKey], ['up', superKey], ['down', { key: 'k', code: 'KeyK', ctrlKey: true }]);
    await waitFor(() => expect(recordButton().textContent).toBe('Ctrl+K'));
    expect(desktop.setShortcut.mock.calls).toEqual([['Shift+Command+K'], ['Control+K']]);
  });

  it('ends a recording on Escape without closing the dialog, and when the window loses focus', async () => {
    const { recordCalls, user } = renderDialog();
    await openDialog();
    await user.click(recordButton());
    await waitFor(() => expect(recordButton()).toHaveTextContent('Press a shortcut…'));
    await user.keyboard('{Escape}');
    await waitFor(() => expect(recordCalls).toEqual([true, false]));
    expect(screen.getByRole('dialog', { name: 'Quick add shortcut' })).toBeInTheDocument();
    expect(recordButton()).toHaveTextContent('Ctrl+Alt+Space');
    await user.click(recordButton());
    await waitFor(() => expect(recordCalls).toEqual([true, false, true]));
    act(() => void window.dispatchEvent(new Event('blur')));
    await waitFor(() => expect(recordCalls).toEqual([true, false, true, false]));
  });

  it('keeps recording through a moment without focus, and ends when focus moves to another control', async () => {
    const { desktop, recordCalls, user } = renderDialog();
    await openDialog();
    await user.click(recordButton());
    await waitFor(() => expect(recordButton()).toHaveTextContent('Press a shortcut…'));
    // What the real window showed on pressing Super under load: the button's focus dropped to
    // nothing and came back, while the window kept its focus.
    fireEvent.keyDown(recordButton(), { key: 'Super', code: 'OSLeft' });
    fireEvent.blur(recordButton(), { relatedTarget: null });
    fireEvent.focus(recordButton());
    fireEvent.keyDown(recordButton(), { key: 'K', code: 'KeyK', shiftKey: true });
    await waitFor(() => expect(recordButton().textContent).toBe('Shift+Super+K'));
    expect(desktop.setShortcut.mock.calls).toEqual([['Shift+Command+K']]);

    await user.click(recordButton());
    await waitFor(() => expect(recordButton()).toHaveTextContent('Press a shortcut…'));
    fireEvent.blur(recordButton(), { relatedTarget: screen.getByRole('button', { name: 'Disable' }) });
    await waitFor(() => expect(recordCalls).toEqual([true, true, false]));
    expect(recordButton()).toHaveTextContent('Shift+Super+K');
  });

  it.each<[string, unknown, string]>([
    [
      'the shell text',
      new Error('That shortcut is unavailable. Choose another combination.'),
      'That shortcut is unavailable. Choose another combination.',
    ],
    ['its own sentence', 'odd', 'Could not change shortcut.'],
  ])('shows %s when a change fails', async (_case, failure, shown) => {
    const { desktop, user } = renderDialog();
    desktop.setShortcut.mockRejectedValueOnce(failure);
    await openDialog();
    await user.click(screen.getByRole('button', { name: 'Restore default' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(shown);
    expect(desktop.setShortcut).toHaveBeenCalledWith('Control+Alt+Space');
  });

  it('disables the shortcut, and says when recording cannot start', async () => {
    const { desktop, user } = renderDialog();
    await openDialog();
    await user.click(screen.getByRole('button', { name: 'Disable' }));
    await waitFor(() => expect(recordButton()).toHaveTextContent('Disabled'));
    expect(desktop.setShortcut).toHaveBeenCalledWith(null);
    desktop.recordShortcut.mockRejectedValueOnce(new Error('busy'));
    await user.click(recordButton());
    expect(await screen.findByRole('alert')).toHaveTextContent('Could not start shortcut recording. Try again.');
  });
});
