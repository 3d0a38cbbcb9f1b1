const EDITABLE = 'input, textarea, select, [contenteditable="true"]';

/**
 * Whether a window key press must not act as a page shortcut: already handled, a repeat, part of
 * an input-method composition, with Meta, Control or Alt held, while a dialog is open, or typed
 * into a field or an editable element.
 */
export function ignoreShortcutKey(event: KeyboardEvent): boolean {
  if (event.defaultPrevented || event.repeat || event.isComposing || event.keyCode === 229) return true;
  if (event.metaKey || event.ctrlKey || event.altKey) return true;
  if (document.querySelector('[role="dialog"]')) return true;
  const target = event.target;
  return target instanceof Element && target.closest(EDITABLE) !== null;
}

export type ReelKey = 'stack' | 'dot' | 'skip' | 'rename';

/** The reel's own meaning of a key, or null. */
export function reelKeyOf(key: string): ReelKey | null {
  switch (key) {
    case 's':
    case 'S':
      return 'stack';
    case 'd':
    case 'D':
      return 'dot';
    case 'ArrowDown':
      return 'skip';
    case 'e':
    case 'E':
      return 'rename';
    default:
      return null;
  }
}
