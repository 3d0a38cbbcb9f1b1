// The slice of the main window's bridge object that the API client needs. Only
// this slice is relied on here, so tests can hand in a small fake.
import type { DesktopMethod, DesktopReply, DesktopRequest, QuorvDesktop } from '@/desktop-contracts';

export type { DesktopMethod, DesktopReply, DesktopRequest };

export type DesktopRequestBridge = Pick<QuorvDesktop, 'request' | 'cancelRequest'>;

/** The main window's bridge object, when the page runs in the desktop shell. */
export function desktopBridge(): DesktopRequestBridge | undefined {
  // Read from globalThis: the client also runs where no window exists (node tests, workers).
  const candidate = (globalThis as { quorvDesktop?: Partial<DesktopRequestBridge> }).quorvDesktop;
  if (candidate && typeof candidate.request === 'function' && typeof candidate.cancelRequest === 'function') {
    return candidate as DesktopRequestBridge;
  }
  return undefined;
}
