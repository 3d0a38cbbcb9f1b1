// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { ignoreShortcutKey, type ShortcutKeyEvent } from './ignoreShortcutKey';

afterEach(() => {
  document.body.innerHTML = '';
});

function keyOn(target: EventTarget | null, extra: Partial<ShortcutKeyEvent> = {}): ShortcutKeyEvent {
  return {
    defaultPrevented: false,
    repeat: false,
    isComposing: false,
    metaKey: false,
    ctrlKey: false,
    altKey: false,
    target,
    ...extra,
  };
}

function element(html: string, selector: string): Element {
  document.body.innerHTML = html;
  const found = document.querySelector(selector);
  if (!found) throw new Error(`no ${selector}`);
  return found;
}

describe('ignoreShortcutKey', () => {
  it.each<[string, Partial<ShortcutKeyEvent>]>([
    ['already handled', { defaultPrevented: true }],
    ['a key repeat', { repeat: true }],
    ['part of a composition', { isComposing: true }],
    ['sent to an input method', { keyCode: 229 }],
    ['with Command', { metaKey: true }],
    ['with Control', { ctrlKey: true }],
    ['with Alt', { altKey: true }],
  ])('ignores a key %s', (_, extra) => {
    expect(ignoreShortcutKey(keyOn(document.body, extra))).toBe(true);
  });

  it.each([
    ['an input', '<input id="t">', '#t'],
    ['a textarea', '<textarea id="t"></textarea>', '#t'],
    ['a select', '<select id="t"></select>', '#t'],
    ['an editable area', '<div contenteditable="true"><p id="t">x</p></div>', '#t'],
  ])('ignores a key typed into %s', (_, html, selector) => {
    expect(ignoreShortcutKey(keyOn(element(html, selector)))).toBe(true);
  });

  it('ignores every key while a dialog is open', () => {
    const button = element('<button id="b">x</button><div role="dialog"></div>', '#b');
    expect(ignoreShortcutKey(keyOn(button))).toBe(true);
  });

  it.each([
    ['the page', '<main id="t"></main>', '#t'],
    ['a button', '<button id="t">x</button>', '#t'],
    ['an area whose editing is switched off', '<div contenteditable="false" id="t"></div>', '#t'],
  ])('lets a plain key on %s through', (_, html, selector) => {
    expect(ignoreShortcutKey(keyOn(element(html, selector)))).toBe(false);
  });
});
