/** The key event a page shortcut should leave alone (shared by the list page and the reel). */
export interface ShortcutKeyEvent {
  defaultPrevented: boolean;
  repeat: boolean;
  isComposing: boolean;
  /** 229: the key went to an input method (some engines do not set isComposing). */
  keyCode?: number;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  target: EventTarget | null;
}

const TYPING = 'input, textarea, select, [contenteditable="true"]';

export function ignoreShortcutKey(event: ShortcutKeyEvent): boolean {
  if (event.defaultPrevented || event.repeat || event.isComposing || event.keyCode === 229) return true;
  if (event.metaKey || event.ctrlKey || event.altKey) return true;
  if (typeof document !== 'undefined' && document.querySelector('[role="dialog"]')) return true;
  const target = event.target;
  return typeof Element !== 'undefined' && target instanceof Element && target.closest(TYPING) !== null;
}
