/** A short buzz where the device can; vibration is a nicety, so any failure is ignored. */
export function vibrate(ms: number): void {
  try {
    if (typeof navigator !== 'undefined' && typeof navigator.vibrate === 'function') navigator.vibrate(ms);
  } catch {
    // No vibration on this device or in this context.
  }
}

/** Drops the document's text selection, which a press or a drag tends to start. */
export function clearSelection(): void {
  try {
    if (typeof window !== 'undefined') window.getSelection()?.removeAllRanges();
  } catch {
    // Nothing selected, or no selection interface.
  }
}

/** Only the primary pointer's main button starts a gesture (mouse, pen and touch alike). */
export function isMainPress(event: { isPrimary: boolean; button: number }): boolean {
  return event.isPrimary && event.button === 0;
}

export function capturePointer(element: Element, pointerId: number): void {
  try {
    element.setPointerCapture?.(pointerId);
  } catch {
    // The pointer is already gone; the gesture then ends through its own events.
  }
}
