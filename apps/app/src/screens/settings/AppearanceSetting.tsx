import { useEffect, useId, useState } from 'react';
import { APPEARANCE_EVENT, quorvTheme, type Appearance } from '@/ui/theme';
import { SettingsSelect, settingError, settingHelp, settingLabel } from './SettingsSelect';

export const APPEARANCE_FAILED = 'Could not save appearance. Please try again.';

const readAppearance = (): Appearance => quorvTheme()?.get() ?? 'system';

export function AppearanceSetting() {
  const [value, setValue] = useState<Appearance>(readAppearance);
  const [error, setError] = useState('');
  const id = useId();

  // Another window or a forced theme may change it; follow the theme object, not our own choice.
  useEffect(() => {
    const reread = () => setValue(readAppearance());
    window.addEventListener(APPEARANCE_EVENT, reread);
    reread();
    return () => window.removeEventListener(APPEARANCE_EVENT, reread);
  }, []);

  const change = async (next: string) => {
    setError('');
    try {
      const theme = quorvTheme();
      if (!theme) throw new Error('no theme');
      await theme.set(next);
      setValue(readAppearance());
    } catch {
      // The shell's own text is not meant for people.
      setError(APPEARANCE_FAILED);
    }
  };

  return (
    <div className="space-y-2">
      <div className="flex items-center justify-between gap-4">
        <label htmlFor={id} className={settingLabel}>
          Appearance
        </label>
        <div className="w-40">
          <SettingsSelect id={id} aria-label="Appearance" value={value} onChange={(e) => void change(e.target.value)}>
            <option value="system">System</option>
            <option value="light">Light</option>
            <option value="dark">Dark</option>
          </SettingsSelect>
        </div>
      </div>
      <p className={settingHelp}>Applies to this device. Focus always uses dark mode.</p>
      <p role="status" className={settingError}>
        {error}
      </p>
    </div>
  );
}
