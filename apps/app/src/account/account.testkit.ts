// Account pages over the in-process dev service: a page whose cookies decide who is signed in,
// the local rows the shell prepares, and the address the page was opened at.
import { vi } from 'vitest';
import { sessionDevice, type SessionDevice } from '@/store/sessionCheck.testkit';
import type { DevServiceOptions } from '../../../dev-service/src/index';
import { browserNavigation } from './pageHelpers';

export interface AccountPage extends SessionDevice {
  /** Where the page sent the browser (full page loads). */
  left: string[];
  /** Requests "METHOD /path" with their JSON bodies. */
  bodies(path: string): Record<string, unknown>[];
}

export async function accountPage(
  address: string,
  options: DevServiceOptions & { desktop?: boolean } = {},
): Promise<AccountPage> {
  window.history.replaceState(null, '', address);
  const device = (await sessionDevice(options)) as AccountPage;
  const left: string[] = [];
  vi.spyOn(browserNavigation, 'assign').mockImplementation((to) => void left.push(to));
  device.left = left;
  device.bodies = (path) =>
    device.sent.filter((r) => r.path === path).map((r) => JSON.parse(r.body || '{}') as Record<string, unknown>);
  return device;
}

/** A signed-in user on the page; answers the user's id. */
export function signInAs(page: SessionDevice, name: string, email?: string): string {
  const id = page.service.control.createUser({ name, ...(email ? { email } : {}) }).id;
  page.openSession(id);
  return id;
}
