const TYPING_TARGETS =
  'input, textarea, select, button, a, [contenteditable]:not([contenteditable="false"]), [role="dialog"]';

/**
 * Whether a window key press may act as a one-letter shortcut: not a repeat, not part of a text
 * composition, not already handled, no Command, Control or Alt, and not typed into a control,
 * an editable element or a dialog.
 */
export function isShortcutKey(event: KeyboardEvent): boolean {
  if (event.repeat || event.isComposing || event.keyCode === 229 || event.defaultPrevented) return false;
  if (event.metaKey || event.ctrlKey || event.altKey) return false;
  const target = event.target;
  if (target instanceof Element) {
    if (target.closest(TYPING_TARGETS)) return false;
    if (target instanceof HTMLElement && target.isContentEditable) return false;
  }
  return true;
}
