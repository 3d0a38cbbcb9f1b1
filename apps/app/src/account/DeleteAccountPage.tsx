import { useId, useState, type MouseEvent } from 'react';
import { Link } from '@tanstack/react-router';
import { signIn } from '@/app/account-shell';
import { desktopLinkOpener } from '@/app/desktop/shell';
import { PageHeader } from '@/app/PageHeader';
import { checkDeletion, deleteAccount, useSessionRecord, type SessionRecord } from '@/store';
import { Button, Input } from '@/ui';

export const PRIVACY_POLICY_URL = 'https://quorvanel.app/privacy/';
export const DELETE_FAILED = 'Please try again.';

export type DeletionDisplay = 'deleted' | 'pending' | 'ready' | 'signed-out';

/** Which step the page offers, from the session record (first match wins). */
export function deletionDisplay(record: SessionRecord | undefined): DeletionDisplay {
  const deletion = record?.deletion;
  if (deletion && deletion.status !== 'pending' && !record?.user) return 'deleted';
  if (deletion?.status === 'pending') return 'pending';
  if (record?.user) return 'ready';
  return 'signed-out';
}

const status = 'text-sm';

/** Explains what deleting removes, asks for DELETE, and follows the deletion until it is confirmed. */
export function DeleteAccountPage() {
  const record = useSessionRecord();
  const [confirmation, setConfirmation] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const inputId = useId();
  const display = deletionDisplay(record);

  const run = async (step: () => Promise<unknown>) => {
    setBusy(true);
    setError('');
    try {
      await step();
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : DELETE_FAILED);
    } finally {
      setBusy(false);
    }
  };

  const openPrivacy = (event: MouseEvent<HTMLAnchorElement>) => {
    const openLink = desktopLinkOpener();
    if (!openLink) return;
    // The main window stays on the app; the page opens in the user's browser.
    event.preventDefault();
    void run(() => openLink(PRIVACY_POLICY_URL));
  };

  const name = record?.user?.name;
  return (
    <div data-page="DeleteAccountPage">
      <PageHeader title="Delete account" />
      <div className="mx-auto flex w-full max-w-[36rem] flex-col gap-5 px-5 py-6">
        {record === undefined ? null : display === 'deleted' ? (
          <p role="status" className={status}>
            Your Quorvanel account and synced workspace have been deleted. Your account data on this device has been
            removed.
          </p>
        ) : (
          <>
            <p className="text-sm">
              Delete your Quorvanel account{name ? ` (${name})` : ''} and all synced tasks, goals, lists, labels,
              schedules, and activity history.
            </p>
            <p className="text-sm">
              This cannot be undone. Account data and unsynced changes on this device will also be removed. Separate
              guest work stays on this device. Other devices remove their copies when they connect and verify deletion.
            </p>
            <p className="text-sm">
              Limited security records and records required by law may remain. See the{' '}
              <a href={PRIVACY_POLICY_URL} className="underline" onClick={openPrivacy}>
                Privacy Policy
              </a>
              .
            </p>
            {display === 'pending' && (
              <>
                <p role="status" className={status}>
                  Deletion is awaiting confirmation from the server. Account synchronization is paused. Reconnect and
                  check the request; do not assume deletion is complete yet.
                </p>
                <div className="flex flex-wrap gap-2">
                  <Button disabled={busy} onClick={() => void run(checkDeletion)}>
                    Retry / check deletion
                  </Button>
                  {record?.needsSignin && (
                    <Button variant="outline" disabled={busy} onClick={() => void run(signIn)}>
                      Sign in to finish deletion
                    </Button>
                  )}
                </div>
              </>
            )}
            {display === 'ready' && (
              <div className="flex flex-col gap-3">
                <div className="space-y-1.5">
                  <label htmlFor={inputId} className="text-sm font-medium">
                    Type DELETE to confirm
                  </label>
                  <Input
                    id={inputId}
                    autoCapitalize="none"
                    autoComplete="off"
                    value={confirmation}
                    disabled={busy}
                    onChange={(e) => setConfirmation(e.target.value)}
                  />
                </div>
                <Button
                  variant="destructive"
                  className="self-start"
                  disabled={busy || confirmation !== 'DELETE'}
                  onClick={() => void run(() => deleteAccount(confirmation))}
                >
                  {busy ? 'Deleting…' : 'Permanently delete account'}
                </Button>
              </div>
            )}
            {display === 'signed-out' && (
              <Button className="self-start" disabled={busy} onClick={() => void run(signIn)}>
                Sign in to delete your account
              </Button>
            )}
          </>
        )}
        {error && (
          <p role="alert" className="text-sm text-destructive">
            {error}
          </p>
        )}
        <Link to="/settings" className="text-sm text-primary underline">
          Back to settings
        </Link>
      </div>
    </div>
  );
}
