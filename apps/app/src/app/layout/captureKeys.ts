import { useEffect, useRef } from 'react';
import type { PassPhase } from '@/domain';

type KeyFacts = Pick<
  KeyboardEvent,
  | 'key'
  | 'code'
  | 'altKey'
  | 'ctrlKey'
  | 'metaKey'
  | 'shiftKey'
  | 'repeat'
  | 'isComposing'
  | 'defaultPrevented'
  | 'target'
>;

function insideEditable(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  return target.closest('input, textarea, select, [contenteditable="true"]') !== null;
}

/** "n" while choosing in focus mode opens the capture dialog, unless the user is typing somewhere. */
export function isFocusCaptureKey(event: KeyFacts, focusMode: boolean, phase: PassPhase | undefined): boolean {
  return (
    focusMode &&
    phase === 'choosing' &&
    event.key.toLowerCase() === 'n' &&
    !event.defaultPrevented &&
    !event.repeat &&
    !event.isComposing &&
    !event.altKey &&
    !event.ctrlKey &&
    !event.metaKey &&
    document.querySelector('[role="dialog"]') === null &&
    !insideEditable(event.target)
  );
}

/** Alt+Space toggles the capture dialog in a browser; the desktop has its system-wide shortcut. */
export function isBrowserCaptureKey(event: KeyFacts, desktop: boolean): boolean {
  return !desktop && event.altKey && !event.ctrlKey && !event.metaKey && !event.shiftKey && event.code === 'Space';
}

export function hasDesktopBridge(): boolean {
  return typeof window !== 'undefined' && window.quorvDesktop !== undefined;
}

interface CaptureKeyOptions {
  /** While the first-run flow is shown there is no capture dialog to open. */
  enabled: boolean;
  focusMode: boolean;
  phase: PassPhase | undefined;
  open: () => void;
  toggle: () => void;
}

export function useCaptureKeys({ enabled, focusMode, phase, open, toggle }: CaptureKeyOptions): void {
  const actions = useRef({ open, toggle });
  actions.current = { open, toggle };
  useEffect(() => {
    if (!enabled) return;
    const desktop = hasDesktopBridge();
    const onKey = (event: KeyboardEvent) => {
      const focusCapture = isFocusCaptureKey(event, focusMode, phase);
      const browserCapture = isBrowserCaptureKey(event, desktop);
      if (focusCapture) {
        event.preventDefault();
        actions.current.open();
      }
      if (browserCapture) {
        event.preventDefault();
        actions.current.toggle();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [enabled, focusMode, phase]);
}
