// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen } from '@testing-library/react';
import {
  HIDE_EARLIER_ATTEMPTS_EVENT,
  HIDE_EARLIER_ATTEMPTS_KEY,
  SHOW_CROSSED_OFF_KEY,
  readHideEarlierAttempts,
  readShowCrossedOff,
  setHideEarlierAttempts,
  useHideEarlierAttempts,
  writeShowCrossedOff,
} from './preferences';

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function Probe() {
  return <p>{useHideEarlierAttempts() ? 'Hidden' : 'Faded'}</p>;
}

describe('crossed-off preference', () => {
  it.each([
    [null, true],
    ['false', false],
    ['true', true],
    ['False', true],
    ['', true],
    ['0', true],
  ])('stored %j reads as shown = %s', (stored, shown) => {
    if (stored !== null) localStorage.setItem(SHOW_CROSSED_OFF_KEY, stored);
    expect(readShowCrossedOff()).toBe(shown);
  });

  it('reads as shown and writes nothing when storage refuses access', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(readShowCrossedOff()).toBe(true);
    expect(() => writeShowCrossedOff(false)).not.toThrow();
  });
});

describe('earlier-attempts preference', () => {
  it.each([
    [null, false],
    ['true', true],
    ['false', false],
    ['TRUE', false],
    ['yes', false],
  ])('stored %j reads as hidden = %s', (stored, hidden) => {
    if (stored !== null) localStorage.setItem(HIDE_EARLIER_ATTEMPTS_KEY, stored);
    expect(readHideEarlierAttempts()).toBe(hidden);
  });

  it('writes the text of the bool and announces the change', () => {
    const heard = vi.fn(() => localStorage.getItem(HIDE_EARLIER_ATTEMPTS_KEY));
    window.addEventListener(HIDE_EARLIER_ATTEMPTS_EVENT, heard);
    setHideEarlierAttempts(true);
    setHideEarlierAttempts(false);
    window.removeEventListener(HIDE_EARLIER_ATTEMPTS_EVENT, heard);
    // The event comes after the write, so a listener reads the new value.
    expect(heard.mock.results.map((r) => r.value)).toEqual(['true', 'false']);
  });

  it('still announces the change when the write fails', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    const heard = vi.fn();
    window.addEventListener(HIDE_EARLIER_ATTEMPTS_EVENT, heard);
    setHideEarlierAttempts(true);
    window.removeEventListener(HIDE_EARLIER_ATTEMPTS_EVENT, heard);
    expect(heard).toHaveBeenCalledTimes(1);
    expect(readHideEarlierAttempts()).toBe(false);
  });

  it('follows changes from this window and from another window of the same origin', () => {
    render(<Probe />);
    expect(screen.getByText('Faded')).toBeInTheDocument();
    act(() => setHideEarlierAttempts(true));
    expect(screen.getByText('Hidden')).toBeInTheDocument();

    // Another window writes the key: this window hears only the storage event.
    localStorage.setItem(HIDE_EARLIER_ATTEMPTS_KEY, 'false');
    act(() => {
      window.dispatchEvent(new StorageEvent('storage', { key: HIDE_EARLIER_ATTEMPTS_KEY, newValue: 'false' }));
    });
    expect(screen.getByText('Faded')).toBeInTheDocument();
  });
});
