import { useCallback, useEffect, useId, useRef, useState } from 'react';
import { loadAccountPreferences, saveAccountPreferences } from '@/store/accountPreferences';
import { Button } from '@/ui';
import { settingError, settingHelp } from './SettingsSelect';

export const PREFERENCE_LOAD_FAILED = 'Could not load preference. Check your connection and retry.';
export const PREFERENCE_SAVE_FAILED = 'Could not save preference. Check your connection and try again.';

export function MarketingEmailsSetting() {
  const [optIn, setOptIn] = useState<boolean | undefined>(undefined);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  // Only the newest request's answer counts; a late answer of an older one is dropped.
  const counter = useRef(0);
  const saveInFlight = useRef(false);
  const id = useId();

  const load = useCallback(async () => {
    if (saveInFlight.current) return;
    const mine = ++counter.current;
    try {
      const answer = await loadAccountPreferences();
      if (mine !== counter.current) return;
      setOptIn(answer.marketingOptIn);
      setError('');
    } catch {
      if (mine !== counter.current) return;
      setOptIn(undefined);
      setError(PREFERENCE_LOAD_FAILED);
    }
  }, []);

  const save = async (next: boolean) => {
    if (saveInFlight.current) return;
    saveInFlight.current = true;
    const mine = ++counter.current;
    setSaving(true);
    setError('');
    try {
      const answer = await saveAccountPreferences({ marketingOptIn: next });
      if (mine === counter.current) setOptIn(answer.marketingOptIn);
    } catch {
      if (mine === counter.current) setError(PREFERENCE_SAVE_FAILED);
    } finally {
      saveInFlight.current = false;
      if (mine === counter.current) setSaving(false);
    }
  };

  useEffect(() => {
    const onFocus = () => void load();
    void load();
    window.addEventListener('focus', onFocus);
    return () => {
      window.removeEventListener('focus', onFocus);
      counter.current += 1;
    };
  }, [load]);

  const unknown = optIn === undefined;
  const status = error || (saving ? 'Saving…' : unknown ? 'Loading…' : '');

  return (
    <section aria-label="Marketing emails" className="space-y-2">
      <label htmlFor={id} className="flex items-center gap-2 text-sm font-medium">
        <input
          id={id}
          type="checkbox"
          checked={optIn ?? false}
          disabled={saving || unknown}
          onChange={(e) => void save(e.target.checked)}
        />
        Marketing emails
      </label>
      <p className={settingHelp}>Email me Quorvanel news, tips, and offers.</p>
      <p role="status" className={error ? settingError : settingHelp}>
        {status}
      </p>
      {error && unknown && (
        <Button type="button" variant="outline" size="sm" onClick={() => void load()}>
          Retry
        </Button>
      )}
    </section>
  );
}
