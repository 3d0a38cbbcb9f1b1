// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, renderHook } from '@testing-library/react';
import { isBrowserCaptureKey, isFocusCaptureKey, useCaptureKeys } from './captureKeys';

afterEach(() => {
  cleanup();
  delete (window as { quorvDesktop?: unknown }).quorvDesktop;
});

const key = (init: KeyboardEventInit & { target?: EventTarget | null }) => {
  const event = new KeyboardEvent('keydown', { cancelable: true, bubbles: true, ...init });
  Object.defineProperty(event, 'target', { value: init.target ?? document.body });
  return event;
};

describe('n in focus mode', () => {
  it.each<[string, KeyboardEventInit, boolean]>([
    ['n', { key: 'n' }, true],
    ['N with Shift', { key: 'N', shiftKey: true }, true],
    ['a repeat', { key: 'n', repeat: true }, false],
    ['during composition', { key: 'n', isComposing: true }, false],
    ['with Command', { key: 'n', metaKey: true }, false],
    ['with Control', { key: 'n', ctrlKey: true }, false],
    ['with Alt', { key: 'n', altKey: true }, false],
    ['another key', { key: 'm' }, false],
  ])('%s → %s', (_, init, opens) => {
    expect(isFocusCaptureKey(key(init), true, 'choosing')).toBe(opens);
  });

  it.each([
    [false, 'choosing'],
    [true, 'focus'],
    [true, undefined],
  ] as const)('focus mode %s in phase %s does nothing', (focusMode, phase) => {
    expect(isFocusCaptureKey(key({ key: 'n' }), focusMode, phase)).toBe(false);
  });

  it.each([
    ['an input', '<input />', 'input'],
    ['a textarea', '<textarea></textarea>', 'textarea'],
    ['a select', '<select><option>a</option></select>', 'select'],
    ['an editable element', '<div contenteditable="true"><p>x</p></div>', 'p'],
  ])('typing in %s does nothing', (_, html, selector) => {
    const { container } = render(<div dangerouslySetInnerHTML={{ __html: html }} />);
    const target = container.querySelector(selector);
    expect(isFocusCaptureKey(key({ key: 'n', target }), true, 'choosing')).toBe(false);
  });

  it('does nothing while a dialog is open or once the key was handled', () => {
    const handled = key({ key: 'n' });
    handled.preventDefault();
    expect(isFocusCaptureKey(handled, true, 'choosing')).toBe(false);
    render(<div role="dialog" />);
    expect(isFocusCaptureKey(key({ key: 'n' }), true, 'choosing')).toBe(false);
  });
});

describe('Alt+Space in a browser', () => {
  it.each<[string, KeyboardEventInit, boolean, boolean]>([
    ['Alt+Space', { code: 'Space', altKey: true }, false, true],
    ['Alt+Space on the desktop', { code: 'Space', altKey: true }, true, false],
    ['Space alone', { code: 'Space' }, false, false],
    ['Alt+Shift+Space', { code: 'Space', altKey: true, shiftKey: true }, false, false],
    ['Alt+Control+Space', { code: 'Space', altKey: true, ctrlKey: true }, false, false],
    ['Alt+Meta+Space', { code: 'Space', altKey: true, metaKey: true }, false, false],
    ['Alt+N', { code: 'KeyN', altKey: true }, false, false],
  ])('%s → %s', (_, init, desktop, toggles) => {
    expect(isBrowserCaptureKey(key(init), desktop)).toBe(toggles);
  });
});

describe('the window listener', () => {
  it('opens on n while choosing in focus mode, toggles on Alt+Space, and stops when unmounted', () => {
    const open = vi.fn();
    const toggle = vi.fn();
    const { unmount } = renderHook(() =>
      useCaptureKeys({ enabled: true, focusMode: true, phase: 'choosing', open, toggle }),
    );
    const n = new KeyboardEvent('keydown', { key: 'n', cancelable: true });
    window.dispatchEvent(n);
    expect(open).toHaveBeenCalledTimes(1);
    expect(n.defaultPrevented).toBe(true);
    window.dispatchEvent(new KeyboardEvent('keydown', { code: 'Space', altKey: true, cancelable: true }));
    window.dispatchEvent(new KeyboardEvent('keydown', { code: 'Space', altKey: true, cancelable: true }));
    expect(toggle).toHaveBeenCalledTimes(2);
    unmount();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'n' }));
    expect(open).toHaveBeenCalledTimes(1);
  });

  it('leaves Alt+Space to the system-wide shortcut in the desktop shell', () => {
    (window as { quorvDesktop?: unknown }).quorvDesktop = {};
    const toggle = vi.fn();
    renderHook(() => useCaptureKeys({ enabled: true, focusMode: false, phase: undefined, open: vi.fn(), toggle }));
    const event = new KeyboardEvent('keydown', { code: 'Space', altKey: true, cancelable: true });
    window.dispatchEvent(event);
    expect(toggle).not.toHaveBeenCalled();
    expect(event.defaultPrevented).toBe(false);
  });

  it('does nothing while the first-run flow is shown', () => {
    const open = vi.fn();
    const toggle = vi.fn();
    renderHook(() => useCaptureKeys({ enabled: false, focusMode: true, phase: 'choosing', open, toggle }));
    const space = new KeyboardEvent('keydown', { code: 'Space', altKey: true, cancelable: true });
    window.dispatchEvent(space);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'n', cancelable: true }));
    expect(toggle).not.toHaveBeenCalled();
    expect(open).not.toHaveBeenCalled();
    expect(space.defaultPrevented).toBe(false);
  });
});
