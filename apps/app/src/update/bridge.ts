import type { QuorvDesktop } from '@/desktop-contracts';

const MEMBERS = [
  'getUpdateState',
  'onUpdate',
  'checkForUpdates',
  'installUpdate',
  'onPrepareUpdate',
  'readyForUpdate',
  'getUpdatePreferences',
  'setUpdateChannel',
] as const;

/** The members of the main window's bridge object that the update views use. */
export type UpdateBridge = Pick<QuorvDesktop, (typeof MEMBERS)[number]>;

/** The bridge in the desktop shell's main window; nothing in a browser or another window. */
export function updateBridge(): UpdateBridge | undefined {
  const candidate =
    typeof window === 'undefined' ? undefined : (window.quorvDesktop as Partial<UpdateBridge> | undefined);
  if (!candidate || !MEMBERS.every((name) => typeof candidate[name] === 'function')) return undefined;
  return candidate as UpdateBridge;
}
