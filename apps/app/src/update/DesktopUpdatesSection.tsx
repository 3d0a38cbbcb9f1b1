import { useCallback, useEffect, useId, useState } from 'react';
import type { UpdateChannel, UpdatePreferences } from '@/desktop-contracts';
import { Button } from '@/ui';
import { updateBridge } from './bridge';

export const LOAD_FAILED = 'Could not load update preferences.';
export const SAVE_FAILED = 'Could not save update preference. Try again.';
export const RESTART_TO_APPLY = 'Quit and reopen Quorvanel to apply this change.';
export const BETA_HELP =
  'Try upcoming features on this computer. Beta updates use your existing tasks and may contain bugs. When you turn this off, you keep your current version until a newer stable release is available.';

/** The desktop shell's update channel: opt into beta updates, effective at the next start. */
export function DesktopUpdatesSection() {
  const [bridge] = useState(updateBridge);
  const [loaded, setLoaded] = useState<UpdatePreferences | null>(null);
  const [saving, setSaving] = useState<UpdateChannel | null>(null);
  const [error, setError] = useState('');
  const id = useId();

  const load = useCallback(async () => {
    if (!bridge) return;
    setError('');
    try {
      setLoaded(await bridge.getUpdatePreferences());
    } catch {
      setError(LOAD_FAILED);
    }
  }, [bridge]);

  useEffect(() => {
    void load();
  }, [load]);

  if (!bridge) return null;

  const change = async (beta: boolean) => {
    const channel: UpdateChannel = beta ? 'beta' : 'stable';
    setSaving(channel);
    setError('');
    try {
      setLoaded(await bridge.setUpdateChannel(channel));
    } catch {
      setError(SAVE_FAILED);
    } finally {
      setSaving(null);
    }
  };

  const shown = saving ?? loaded?.selected;
  const status = error
    ? error
    : saving
      ? 'Saving…'
      : loaded?.restartRequired
        ? RESTART_TO_APPLY
        : loaded
          ? `Current channel: ${loaded.active}.`
          : 'Loading…';

  return (
    <section aria-label="Desktop updates" className="space-y-2">
      <label htmlFor={id} className="flex items-center gap-2 text-sm font-medium">
        <input
          id={id}
          type="checkbox"
          checked={shown === 'beta'}
          disabled={!loaded || saving !== null}
          onChange={(e) => void change(e.target.checked)}
        />
        Receive beta updates
      </label>
      <p className="text-sm text-muted-foreground">{BETA_HELP}</p>
      <p role="status" className={error ? 'text-sm text-destructive' : 'text-sm text-muted-foreground'}>
        {status}
      </p>
      {error && !loaded && (
        <Button variant="outline" size="sm" onClick={() => void load()}>
          Retry
        </Button>
      )}
    </section>
  );
}
