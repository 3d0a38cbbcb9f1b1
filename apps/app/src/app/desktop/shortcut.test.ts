import { describe, expect, it } from 'vitest';
import { formatAccelerator, recordedAccelerator, type RecordedKey } from './shortcut';

describe('formatAccelerator', () => {
  it.each<[string | null, string]>([
    ['Control+Alt+Space', 'Ctrl+Alt+Space'],
    ['Shift+Command+K', 'Shift+Super+K'],
    ['Control+Alt+Shift+Command+F12', 'Ctrl+Alt+Shift+Super+F12'],
    [null, 'Disabled'],
  ])('shows %j as %j', (accelerator, shown) => expect(formatAccelerator(accelerator)).toBe(shown));
});

describe('recordedAccelerator', () => {
  const press = (over: Partial<RecordedKey>): RecordedKey => ({
    key: 'x',
    code: 'KeyX',
    ctrlKey: false,
    altKey: false,
    shiftKey: false,
    metaKey: false,
    repeat: false,
    isComposing: false,
    ...over,
  });

  it.each<[string, Partial<RecordedKey>, string | null]>([
    ['a letter by its physical key', { key: 'ä', code: 'KeyQ', ctrlKey: true }, 'Control+Q'],
    ['a digit', { key: '%', code: 'Digit5', altKey: true, shiftKey: true }, 'Alt+Shift+5'],
    ['an arrow', { key: 'ArrowUp', code: 'ArrowUp', metaKey: true }, 'Command+Up'],
    [
      'space and every modifier in order',
      { key: ' ', code: 'Space', metaKey: true, shiftKey: true, altKey: true, ctrlKey: true },
      'Control+Alt+Shift+Command+Space',
    ],
    ['a function key', { key: 'F5', code: 'F5', ctrlKey: true }, 'Control+F5'],
    ['a code the shell will refuse', { key: '-', code: 'Minus', ctrlKey: true }, 'Control+Minus'],
    ['a bare modifier', { key: 'Control', code: 'ControlLeft', ctrlKey: true }, null],
    ['the Meta key', { key: 'Meta', code: 'MetaLeft', metaKey: true }, null],
    ['the Super key as WebKitGTK names it', { key: 'Super', code: 'OSLeft' }, null],
    ['the Hyper key', { key: 'Hyper', code: 'OSRight' }, null],
    ['an auto-repeat', { code: 'KeyK', ctrlKey: true, repeat: true }, null],
    ['a composition', { code: 'KeyK', ctrlKey: true, isComposing: true }, null],
  ])('reads %s', (_case, over, expected) => expect(recordedAccelerator(press(over))).toBe(expected));

  it('cancels on Escape', () => expect(recordedAccelerator(press({ key: 'Escape', code: 'Escape' }))).toBe('cancel'));
});
