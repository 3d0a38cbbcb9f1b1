// The part of the main window's bridge object that the API client needs. The
// full typed object lives with the other bridge contracts; only this slice is
// relied on here, so tests can hand in a small fake.

/** One service call handed to the shell. */
export interface DesktopRequest {
  id: string;
  path: string;
  method: string;
  body?: string;
}

/** The shell's answer: the service's status and body text, and its Retry-After text when it had one. */
export interface DesktopReply {
  status: number;
  body: string;
  retryAfter?: string;
}

export interface DesktopRequestBridge {
  request(request: DesktopRequest): Promise<DesktopReply>;
  cancelRequest(id: string): void;
}

/** The main window's bridge object, when the page runs in the desktop shell. */
export function desktopBridge(): DesktopRequestBridge | undefined {
  const candidate = (globalThis as { quorvDesktop?: Partial<DesktopRequestBridge> }).quorvDesktop;
  if (candidate && typeof candidate.request === 'function' && typeof candidate.cancelRequest === 'function') {
    return candidate as DesktopRequestBridge;
  }
  return undefined;
}
