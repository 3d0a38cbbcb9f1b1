import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import type { QuorvDesktop, ShortcutState } from '../../desktop-contracts';
import { Button, Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from '../../ui';
import {
  DEFAULT_SHORTCUT,
  SHORTCUT_SETTINGS_EVENT,
  formatAccelerator,
  isSuperKey,
  recordedAccelerator,
} from './shortcut';

export const RECORD_FAILED = 'Could not start shortcut recording. Try again.';
export const CHANGE_FAILED = 'Could not change shortcut.';
export const SHORTCUT_HELP = 'Click to record. Include Ctrl, Alt, or Super.';

type ShortcutBridge = Pick<QuorvDesktop, 'onSettings' | 'getShortcut' | 'setShortcut' | 'recordShortcut'>;

export interface QuickAddShortcutDialogProps {
  desktop: ShortcutBridge;
  /** Opens the settings screen ("Settings…" in the application menu). */
  onSettings: () => void;
}

const messageOf = (failure: unknown, fallback: string) => (failure instanceof Error ? failure.message : fallback);

/**
 * Mounted once in the main window of the desktop shell: forwards the menu's settings request and
 * holds the shortcut dialog.
 */
export function QuickAddShortcutDialog({ desktop, onSettings }: QuickAddShortcutDialogProps) {
  const [open, setOpen] = useState(false);
  const [state, setState] = useState<ShortcutState>({ accelerator: DEFAULT_SHORTCUT });
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const [recording, setRecording] = useState(false);
  const recordingNow = useRef(false);
  // Followed from the Super key's own presses: WebKitGTK does not flag the keys pressed with it.
  const superHeld = useRef(false);

  const settings = useRef(onSettings);
  settings.current = onSettings;
  useEffect(() => desktop.onSettings(() => settings.current()), [desktop]);

  // Leaving a recording always gives the shortcut back to the desktop.
  const stopRecording = () => {
    if (!recordingNow.current) return;
    recordingNow.current = false;
    superHeld.current = false;
    setRecording(false);
    desktop.recordShortcut(false).catch(() => {});
  };
  const stopRef = useRef(stopRecording);
  stopRef.current = stopRecording;

  useEffect(() => {
    const show = () => {
      setOpen(true);
      setError('');
      desktop.getShortcut().then(setState, (failure) => setError(messageOf(failure, CHANGE_FAILED)));
    };
    const blur = () => stopRef.current();
    window.addEventListener(SHORTCUT_SETTINGS_EVENT, show);
    window.addEventListener('blur', blur);
    return () => {
      window.removeEventListener(SHORTCUT_SETTINGS_EVENT, show);
      window.removeEventListener('blur', blur);
      stopRef.current();
    };
  }, [desktop]);

  const save = async (accelerator: string | null) => {
    setBusy(true);
    setError('');
    // The shell ends the suspension itself on every change.
    recordingNow.current = false;
    setRecording(false);
    try {
      setState(await desktop.setShortcut(accelerator));
    } catch (failure) {
      setError(messageOf(failure, CHANGE_FAILED));
    } finally {
      setBusy(false);
    }
  };

  const startRecording = async () => {
    if (recordingNow.current) return;
    setError('');
    try {
      await desktop.recordShortcut(true);
      superHeld.current = false;
      recordingNow.current = true;
      setRecording(true);
    } catch {
      setError(RECORD_FAILED);
    }
  };

  const onRecordKey = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (!recordingNow.current) return;
    event.preventDefault();
    event.stopPropagation();
    if (isSuperKey(event.key)) superHeld.current = true;
    const result = recordedAccelerator({
      ...event,
      metaKey: event.metaKey || superHeld.current,
      isComposing: event.nativeEvent.isComposing,
    });
    if (result === 'cancel') stopRecording();
    else if (result) void save(result);
  };

  const onRecordKeyUp = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (isSuperKey(event.key)) superHeld.current = false;
  };

  const onOpenChange = (next: boolean) => {
    if (!next) stopRecording();
    setOpen(next);
  };

  const shownError = error || state.error;

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent
        onEscapeKeyDown={(event) => {
          // While recording, Escape only ends the recording.
          if (recordingNow.current) event.preventDefault();
        }}
      >
        <DialogHeader>
          <DialogTitle>Quick add shortcut</DialogTitle>
          <DialogDescription>Capture a task from any app while Quorvanel is running.</DialogDescription>
        </DialogHeader>
        <div className="flex flex-col gap-2">
          <Button
            type="button"
            variant="outline"
            className="h-12 font-mono text-base"
            aria-label="Record quick add shortcut"
            disabled={busy}
            onClick={() => void startRecording()}
            onKeyDown={onRecordKey}
            onKeyUp={onRecordKeyUp}
            onBlur={(event) => {
              // Only a move to another control ends the recording here. Focus dropped to nothing
              // (the engine loses the keyboard for a moment, as when Super is pressed) comes back
              // on its own, and leaving the window ends it through the window's blur.
              if (event.relatedTarget) stopRecording();
            }}
          >
            {recording ? 'Press a shortcut… Esc to cancel' : formatAccelerator(state.accelerator)}
          </Button>
          <p className="text-xs text-muted-foreground">{SHORTCUT_HELP}</p>
          {shownError && (
            <p role="alert" className="text-sm text-destructive">
              {shownError}
            </p>
          )}
          <div className="flex gap-2">
            <Button type="button" variant="ghost" disabled={busy} onClick={() => void save(null)}>
              Disable
            </Button>
            <Button type="button" variant="ghost" disabled={busy} onClick={() => void save(DEFAULT_SHORTCUT)}>
              Restore default
            </Button>
          </div>
        </div>
      </DialogContent>
    </Dialog>
  );
}
