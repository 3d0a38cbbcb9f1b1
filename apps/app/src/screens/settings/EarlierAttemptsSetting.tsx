import { useId } from 'react';
import { setHideEarlierAttempts, useHideEarlierAttempts } from '../list/preferences';
import { SettingsSelect, settingHelp, settingLabel } from './SettingsSelect';

const LABEL = 'Earlier attempts of a task';

export function EarlierAttemptsSetting() {
  const hidden = useHideEarlierAttempts();
  const id = useId();
  return (
    <div className="space-y-2">
      <label htmlFor={id} className={settingLabel}>
        {LABEL}
      </label>
      <SettingsSelect
        id={id}
        aria-label={LABEL}
        value={hidden ? 'hidden' : 'faded'}
        onChange={(e) => setHideEarlierAttempts(e.target.value === 'hidden')}
      >
        <option value="faded">Faded</option>
        <option value="hidden">Hidden</option>
      </SettingsSelect>
      <p className={settingHelp}>
        When you choose “Not done yet”, the task is rewritten at the end. Choose how the crossed-off earlier copies
        look.
      </p>
    </div>
  );
}
