// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { ignoreShortcutKey } from './keys';

/** Dispatches a key press on `target` and answers what the guard said about it. */
function judge(init: KeyboardEventInit, target: EventTarget = document.body, handled = false): boolean {
  let verdict: boolean | undefined;
  const listen = (event: Event) => {
    verdict = ignoreShortcutKey(event as KeyboardEvent);
  };
  window.addEventListener('keydown', listen);
  if (handled) target.addEventListener('keydown', (event) => event.preventDefault(), { once: true });
  target.dispatchEvent(new KeyboardEvent('keydown', { key: 'd', bubbles: true, cancelable: true, ...init }));
  window.removeEventListener('keydown', listen);
  return verdict!;
}

function place(html: string): HTMLElement {
  const holder = document.createElement('div');
  holder.innerHTML = html;
  document.body.append(holder);
  return holder.querySelector('[data-target]')!;
}

afterEach(() => {
  document.body.innerHTML = '';
});

describe('page shortcut guard', () => {
  it('lets a plain key on the page through', () => {
    expect(judge({})).toBe(false);
  });

  it.each([
    ['a repeat', { repeat: true }],
    ['a composition', { isComposing: true }],
    ['Meta held', { metaKey: true }],
    ['Control held', { ctrlKey: true }],
    ['Alt held', { altKey: true }],
  ])('rejects %s', (_, init) => {
    expect(judge(init)).toBe(true);
  });

  it('rejects a key already handled', () => {
    expect(judge({}, document.body, true)).toBe(true);
  });

  it.each([
    ['an input', '<input data-target>'],
    ['a text area', '<textarea data-target></textarea>'],
    ['a select', '<select data-target></select>'],
    ['inside an editable element', '<div contenteditable="true"><b data-target>x</b></div>'],
  ])('rejects a key typed into %s', (_, html) => {
    expect(judge({}, place(html))).toBe(true);
  });

  it.each([
    ['a button', '<button data-target>x</button>', false],
    ['an element whose editing is switched off', '<div contenteditable="false"><b data-target>x</b></div>', false],
  ])('lets through a key on %s', (_, html, ignored) => {
    expect(judge({}, place(html))).toBe(ignored);
  });

  it('rejects every key while a dialog is open anywhere', () => {
    place('<div role="dialog"></div><span data-target></span>');
    expect(judge({})).toBe(true);
  });
});
