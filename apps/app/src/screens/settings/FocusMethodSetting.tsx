import { useId, useState } from 'react';
import { useWorkspace, useWorkspaceBusy } from '@/app/workspace';
import {
  effectiveFocusSettings,
  focusMethodHelp,
  focusMethodsSupported,
  focusPresets,
  presetOf,
  type FocusSettings,
  type FocusPresetKey,
} from '@/domain';
import { SettingsSelect, settingError, settingHelp, settingLabel } from './SettingsSelect';

export const FOCUS_SAVE_FAILED = 'Could not save the setting. Please try again.';

type FocusChange = Partial<Pick<FocusSettings, 'requireFirst' | 'workFrom' | 'limit' | 'loop' | 'supply'>>;

const LIMITS = [3, 4, 5, 6, 7, 8, 9, 10];

/** The help line under the focus method select. */
export function focusMethodHelpText({
  supported,
  preset,
  customOpen,
  hasAccount,
}: {
  supported: boolean;
  preset: FocusPresetKey | null;
  customOpen: boolean;
  hasAccount: boolean;
}): string {
  const lead = !supported
    ? 'Update the server to change focus methods.'
    : preset && !customOpen
      ? focusMethodHelp[preset].help
      : 'Your own combination of the settings below.';
  const tail =
    hasAccount && supported && preset !== 'final-version'
      ? ' Methods other than Final Version need the latest app on every device.'
      : '';
  return `${lead} Applies to your next focus session.${tail}`;
}

export function FocusMethodSetting() {
  const { workspace, run } = useWorkspace();
  const busy = useWorkspaceBusy();
  const [pending, setPending] = useState<FocusSettings | null>(null);
  const [customOpen, setCustomOpen] = useState(false);
  const [error, setError] = useState('');
  const ids = { select: useId(), help: useId(), error: useId(), limit: useId(), workFrom: useId(), supply: useId() };

  const current = pending ?? effectiveFocusSettings(workspace.focusSettings, workspace.autoSelectFirstTask ?? true);
  const preset = presetOf(current);
  const supported = focusMethodsSupported(workspace);
  const locked = busy || !supported || pending !== null;

  const save = async (change: FocusChange) => {
    const merged: FocusSettings = { ...current, ...change };
    setError('');
    setPending(merged);
    try {
      const answer = await run({ kind: 'settings', focusSettings: merged });
      if (!answer) setError(FOCUS_SAVE_FAILED);
    } catch {
      setError(FOCUS_SAVE_FAILED);
    } finally {
      setPending(null);
    }
  };

  const choose = (value: string) => {
    if (value === 'custom') {
      setCustomOpen(true);
      return;
    }
    const chosen = focusPresets.find((p) => p.key === value);
    if (!chosen) return;
    setCustomOpen(false);
    const { requireFirst, workFrom, limit, loop, supply } = chosen;
    void save({ requireFirst, workFrom, limit, loop, supply });
  };

  const selectValue = customOpen ? 'custom' : (preset ?? 'custom');
  const disclosureOpen = customOpen || preset === null;
  const noLimit = current.limit === null;

  return (
    <div className="space-y-2">
      <label htmlFor={ids.select} className={settingLabel}>
        Focus method
      </label>
      <SettingsSelect
        id={ids.select}
        aria-label="Focus method"
        aria-describedby={`${ids.help} ${ids.error}`}
        disabled={locked}
        value={selectValue}
        onChange={(e) => choose(e.target.value)}
      >
        {focusPresets.map((p) => (
          <option key={p.key} value={p.key}>
            {focusMethodHelp[p.key].label}
          </option>
        ))}
        <option value="custom">Custom</option>
      </SettingsSelect>
      <p id={ids.help} className={settingHelp}>
        {focusMethodHelpText({ supported, preset, customOpen, hasAccount: Boolean(workspace.accountId) })}
      </p>
      <details
        open={disclosureOpen}
        onToggle={(e) => {
          const open = (e.currentTarget as HTMLDetailsElement).open;
          if (open !== disclosureOpen) setCustomOpen(open);
        }}
        className="rounded-md border px-3 py-2"
      >
        <summary className="cursor-pointer text-sm font-medium">Customize</summary>
        <div className="mt-3 space-y-4">
          <div className="space-y-1">
            <label className="flex items-center gap-2 text-sm">
              <input
                type="checkbox"
                checked={current.requireFirst}
                disabled={locked}
                onChange={(e) => void save({ requireFirst: e.target.checked })}
              />
              Require first task
            </label>
            <p className={settingHelp}>A new session starts with the oldest task on your list. It can’t be skipped.</p>
          </div>
          <div className="space-y-1">
            <label htmlFor={ids.workFrom} className={settingLabel}>
              Work from
            </label>
            <SettingsSelect
              id={ids.workFrom}
              disabled={locked}
              value={current.workFrom}
              onChange={(e) => void save({ workFrom: e.target.value === 'beginning' ? 'beginning' : 'end' })}
            >
              <option value="beginning">Beginning (first pick first)</option>
              <option value="end">End (last pick first)</option>
            </SettingsSelect>
          </div>
          <div className="space-y-1">
            <label htmlFor={ids.limit} className={settingLabel}>
              Limit
            </label>
            <SettingsSelect
              id={ids.limit}
              disabled={locked}
              value={noLimit ? 'none' : String(current.limit)}
              onChange={(e) => void save({ limit: e.target.value === 'none' ? null : Number(e.target.value) })}
            >
              <option value="none" disabled={current.loop && current.supply === 'auto'}>
                No limit
              </option>
              {LIMITS.map((n) => (
                <option key={n} value={String(n)}>
                  {n} tasks
                </option>
              ))}
            </SettingsSelect>
          </div>
          <div className="space-y-1">
            <label className="flex items-center gap-2 text-sm">
              <input
                type="checkbox"
                checked={current.loop}
                disabled={locked}
                onChange={(e) => {
                  const loop = e.target.checked;
                  void save(loop && noLimit ? { loop, supply: 'pick' } : { loop });
                }}
              />
              Keep unfinished tasks in the session
            </label>
            <p className={settingHelp}>
              Unfinished tasks go to the back of the session, and more are added when two are left. When off, they go to
              the end of your list and the session ends when your picks are done.
            </p>
          </div>
          <div className="space-y-1">
            <label htmlFor={ids.supply} className={settingLabel}>
              After the first pass
            </label>
            <SettingsSelect
              id={ids.supply}
              disabled={locked || !current.loop}
              value={current.supply}
              onChange={(e) => void save({ supply: e.target.value === 'auto' ? 'auto' : 'pick' })}
            >
              <option value="pick">Pick more yourself</option>
              <option value="auto" disabled={noLimit}>
                Add from the list automatically
              </option>
            </SettingsSelect>
            <p className={settingHelp}>
              {!current.loop
                ? 'Turn on keeping unfinished tasks to add more after the first pass.'
                : noLimit
                  ? 'Set a limit to add tasks automatically.'
                  : 'Automatic adds the oldest tasks on your list that aren’t in the session.'}
            </p>
          </div>
        </div>
      </details>
      <p id={ids.error} role="status" className={settingError}>
        {error}
      </p>
    </div>
  );
}
