import { useId } from 'react';
import { Link } from '@tanstack/react-router';
import { PageHeader } from '@/app/PageHeader';
import { useWorkspace, useWorkspaceBusy } from '@/app/workspace';
import { SHORTCUT_SETTINGS_EVENT } from '@/app/desktop/shortcut';
import { inDesktopShell } from '@/app/desktop/shell';
import { ConnectedAppsSection } from '@/account/ConnectedAppsSection';
import { SignInMethodsSection } from '@/account/SignInMethodsSection';
import { pickDelayOf, swipeToPickOf, weekStartsOnOf } from '@/domain';
import { Button } from '@/ui';
import { DesktopUpdatesSection } from '@/update';
import { AppearanceSetting } from './settings/AppearanceSetting';
import { ChoosingQuestionSetting } from './settings/ChoosingQuestionSetting';
import { EarlierAttemptsSetting } from './settings/EarlierAttemptsSetting';
import { FocusMethodSetting } from './settings/FocusMethodSetting';
import { MarketingEmailsSetting } from './settings/MarketingEmailsSetting';
import { SettingsSelect, settingHelp, settingLabel } from './settings/SettingsSelect';

export { SHORTCUT_SETTINGS_EVENT };

const WEEK_DAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];
const PICK_DELAYS: [number, string][] = [
  [0, 'Off'],
  [350, '350 ms'],
  [700, '700 ms'],
  [1000, '1 second'],
];

export function SettingsPage() {
  const { workspace, run } = useWorkspace();
  const busy = useWorkspaceBusy();
  const weekId = useId();
  const delayId = useId();
  const swipeId = useId();
  // Runs are not awaited: a failure reaches the layout's toast and the control falls back to the stored value.
  const change = (fields: Parameters<typeof run>[0] & { kind: 'settings' }) => void run(fields);
  const accountId = workspace.accountId;

  return (
    <div data-page="SettingsPage" className="pb-12">
      <PageHeader title="Settings" />
      <div className="space-y-8 px-5 md:px-10 xl:px-12">
        <div className="space-y-1">
          <label htmlFor={swipeId} className="flex items-center gap-2 text-sm font-medium">
            <input
              id={swipeId}
              type="checkbox"
              checked={swipeToPickOf(workspace)}
              disabled={busy}
              onChange={(e) => change({ kind: 'settings', swipeToPickEnabled: e.target.checked })}
            />
            Swipe to pick tasks
          </label>
          <p className={settingHelp}>Swipe right to pick a task, left for not now.</p>
        </div>
        <div className="flex max-w-[36rem] flex-col gap-8">
          <div className="space-y-2">
            <label htmlFor={weekId} className={settingLabel}>
              Week starts on
            </label>
            <SettingsSelect
              id={weekId}
              aria-label="Week starts on"
              disabled={busy}
              value={String(weekStartsOnOf(workspace))}
              onChange={(e) => change({ kind: 'settings', weekStartsOn: Number(e.target.value) })}
            >
              {WEEK_DAYS.map((day, index) => (
                <option key={day} value={String(index)}>
                  {day}
                </option>
              ))}
            </SettingsSelect>
          </div>
          <div className="space-y-2">
            <label htmlFor={delayId} className={settingLabel}>
              Pick delay
            </label>
            <SettingsSelect
              id={delayId}
              aria-label="Pick delay"
              disabled={busy}
              value={String(pickDelayOf(workspace))}
              onChange={(e) => change({ kind: 'settings', pickDelayMs: Number(e.target.value) })}
            >
              {PICK_DELAYS.map(([ms, label]) => (
                <option key={ms} value={String(ms)}>
                  {label}
                </option>
              ))}
            </SettingsSelect>
            <p className={settingHelp}>Pause Pick it and Not now for each task.</p>
          </div>
          <AppearanceSetting />
          <EarlierAttemptsSetting />
          <FocusMethodSetting />
          <ChoosingQuestionSetting key={`${accountId ?? ''}\u0000${workspace.choosingQuestion ?? ''}`} />
          {inDesktopShell() && (
            <div>
              <Button
                type="button"
                variant="outline"
                onClick={() => window.dispatchEvent(new Event(SHORTCUT_SETTINGS_EVENT))}
              >
                Quick add shortcut
              </Button>
            </div>
          )}
          <DesktopUpdatesSection />
          <SignInMethodsSection />
          {accountId && <MarketingEmailsSetting key={accountId} />}
          {accountId && <ConnectedAppsSection key={`connections:${accountId}`} />}
          <div className="flex flex-col items-start gap-3 text-sm">
            <Link to="/delete-account" className="text-destructive underline">
              Delete account
            </Link>
            <Link to="/list" className="text-primary underline">
              Back to list
            </Link>
          </div>
        </div>
      </div>
    </div>
  );
}
