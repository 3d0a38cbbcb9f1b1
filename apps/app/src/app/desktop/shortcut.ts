// The global shortcut as the main window shows and records it.

/** Dispatched on the window by the settings screen's "Quick add shortcut" button. */
export const SHORTCUT_SETTINGS_EVENT = 'quorv-shortcut-settings';
export const DEFAULT_SHORTCUT = 'Control+Alt+Space';

// The names Linux desktops give the keys the shell grabs: Command is registered as the Super key.
const KEY_NAMES: Record<string, string> = { Control: 'Ctrl', Alt: 'Alt', Shift: 'Shift', Command: 'Super' };

/** "Control+Alt+Space" as "Ctrl+Alt+Space", as desktop settings write it; no accelerator as "Disabled". */
export function formatAccelerator(accelerator: string | null | undefined): string {
  if (!accelerator) return 'Disabled';
  return accelerator
    .split('+')
    .map((part) => KEY_NAMES[part] ?? part)
    .join('+');
}

// The Super key by the names engines give it: Chromium calls it "Meta" and flags the keys pressed
// with it (metaKey); WebKitGTK calls it "Super" (code "OSLeft") and flags nothing.
const SUPER_KEYS = new Set(['Meta', 'OS', 'Super']);
const MODIFIER_KEYS = new Set(['Control', 'Alt', 'Shift', 'Hyper', ...SUPER_KEYS]);

/** Whether the press or release is of the Super key itself. */
export const isSuperKey = (key: string): boolean => SUPER_KEYS.has(key);

export interface RecordedKey {
  key: string;
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
  repeat: boolean;
  isComposing: boolean;
}

/**
 * What a key press means while recording: "cancel" for Escape, nothing for keys that are ignored
 * (bare modifiers, composition, auto-repeat), else the accelerator built from the physical key.
 */
export function recordedAccelerator(event: RecordedKey): string | 'cancel' | null {
  if (event.key === 'Escape') return 'cancel';
  if (MODIFIER_KEYS.has(event.key) || event.isComposing || event.repeat) return null;
  const { code } = event;
  const key = code.startsWith('Key')
    ? code.slice(3)
    : code.startsWith('Digit')
      ? code.slice(5)
      : code.replace('Arrow', '');
  const parts: string[] = [];
  if (event.ctrlKey) parts.push('Control');
  if (event.altKey) parts.push('Alt');
  if (event.shiftKey) parts.push('Shift');
  if (event.metaKey) parts.push('Command');
  parts.push(key);
  return parts.join('+');
}
