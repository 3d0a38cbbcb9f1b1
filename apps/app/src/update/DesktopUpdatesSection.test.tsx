// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import type { UpdatePreferences } from '@/desktop-contracts';
import { DesktopUpdatesSection } from './DesktopUpdatesSection';
import { deferred, fakeUpdateBridge, installBridge } from './testing';

let fake: ReturnType<typeof fakeUpdateBridge>;
let uninstall: () => void;

beforeEach(() => {
  fake = fakeUpdateBridge();
  uninstall = installBridge(fake.bridge);
});

afterEach(() => {
  cleanup();
  uninstall();
});

const box = () => screen.getByRole('checkbox', { name: 'Receive beta updates' });
const status = () => screen.getByRole('status');
const prefs = (active: 'stable' | 'beta', selected: 'stable' | 'beta'): UpdatePreferences => ({
  active,
  restartRequired: active !== selected,
  selected,
});

describe('DesktopUpdatesSection', () => {
  it('loads the channel, then saves a change that waits for the next start', async () => {
    const loading = deferred<UpdatePreferences>();
    fake.bridge.getUpdatePreferences.mockReturnValueOnce(loading.promise);
    render(<DesktopUpdatesSection />);
    expect(screen.getByRole('region', { name: 'Desktop updates' })).toBeInTheDocument();
    expect(status()).toHaveTextContent('Loading…');
    expect(box()).toBeDisabled();
    await act(async () => loading.resolve(prefs('stable', 'stable')));
    expect(status()).toHaveTextContent('Current channel: stable.');
    expect(box()).not.toBeChecked();

    const saving = deferred<UpdatePreferences>();
    fake.bridge.setUpdateChannel.mockReturnValueOnce(saving.promise);
    fireEvent.click(box());
    expect(fake.bridge.setUpdateChannel).toHaveBeenCalledWith('beta');
    expect(status()).toHaveTextContent('Saving…');
    expect(box()).toBeChecked();
    expect(box()).toBeDisabled();
    await act(async () => saving.resolve(prefs('stable', 'beta')));
    expect(status()).toHaveTextContent('Quit and reopen Quorvanel to apply this change.');
    expect(box()).toBeChecked();
    expect(box()).toBeEnabled();

    // Back to the active channel: no restart needed any more.
    fake.bridge.setUpdateChannel.mockResolvedValueOnce(prefs('stable', 'stable'));
    fireEvent.click(box());
    await act(async () => {});
    expect(fake.bridge.setUpdateChannel).toHaveBeenLastCalledWith('stable');
    expect(status()).toHaveTextContent('Current channel: stable.');
  });

  it('a refused change shows its sentence and the checkbox returns to the saved channel', async () => {
    fake.bridge.getUpdatePreferences.mockResolvedValueOnce(prefs('beta', 'beta'));
    render(<DesktopUpdatesSection />);
    await act(async () => {});
    expect(box()).toBeChecked();
    fake.bridge.setUpdateChannel.mockRejectedValueOnce(new Error('An update is being installed'));
    fireEvent.click(box());
    await act(async () => {});
    expect(status()).toHaveTextContent('Could not save update preference. Try again.');
    expect(box()).toBeChecked();
    expect(box()).toBeEnabled();
    expect(screen.queryByRole('button', { name: 'Retry' })).toBeNull();
  });

  it('a failed load keeps the checkbox disabled and offers "Retry"', async () => {
    fake.bridge.getUpdatePreferences.mockRejectedValueOnce(new Error('Untrusted IPC sender'));
    render(<DesktopUpdatesSection />);
    await act(async () => {});
    expect(status()).toHaveTextContent('Could not load update preferences.');
    expect(box()).toBeDisabled();
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await act(async () => {});
    expect(status()).toHaveTextContent('Current channel: stable.');
    expect(box()).toBeEnabled();
    expect(screen.queryByRole('button', { name: 'Retry' })).toBeNull();
  });

  it('renders nothing in a browser', async () => {
    uninstall();
    const { container } = render(<DesktopUpdatesSection />);
    await act(async () => {});
    expect(container).toBeEmptyDOMElement();
  });
});
