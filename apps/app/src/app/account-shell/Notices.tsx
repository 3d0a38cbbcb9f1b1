import { useEffect, useState } from 'react';
import { Link } from '@tanstack/react-router';
import {
  checkSession,
  combineAndPush,
  declineCombine,
  discardBlockedChange,
  dismissCombineLeftOut,
  retryBlockedChange,
} from '@/store';
import { Button } from '@/ui';
import { useShellSlots } from './context';
import { DesktopSignInNotice } from './DesktopSignInNotice';
import { conflictTitles, isTransferring, offersCombine } from './status';

export const FOCUS_NOTICE_MS = 8000;

/** "Focus updated from another device." for 8 seconds after the recovery was stamped. */
export function FocusUpdatedNotice({ at }: { at: string | undefined }) {
  const [shownFor, setShownFor] = useState<string | undefined>(undefined);
  useEffect(() => {
    const remaining = at === undefined ? 0 : Date.parse(at) + FOCUS_NOTICE_MS - Date.now();
    if (!(remaining > 0)) {
      setShownFor(undefined);
      return;
    }
    setShownFor(at);
    const timer = setTimeout(() => setShownFor(undefined), remaining);
    return () => clearTimeout(timer);
  }, [at]);
  if (at === undefined || shownFor !== at) return null;
  return (
    <p role="status" className="text-sm">
      Focus updated from another device.
    </p>
  );
}

const box = 'space-y-2 rounded-xl border px-3 py-2 text-sm';

/** What the user is told when a combine could not bring some of this device's changes along. */
export const combineLeftOutText = (count: number): string =>
  count === 1
    ? '1 change from this device could not be combined with your account and was left out.'
    : `${count} changes from this device could not be combined with your account and were left out.`;

/** Everything the account needs the user to know or decide, in order of urgency. */
export function Notices() {
  const shell = useShellSlots();
  if (!shell) return null;
  const { query, blocked, guard, confirming, setConfirming, shellError } = shell;
  const { s, row, guest } = query;
  const titles = blocked ? conflictTitles(blocked) : [];
  return (
    <>
      {s.sessionError && (
        <div className={box}>
          <p role="alert">{s.sessionError.message} Your local tasks are kept on this device.</p>
          {s.sessionError.requestId && (
            <p className="text-xs text-muted-foreground">Request reference: {s.sessionError.requestId}</p>
          )}
          <Button size="sm" variant="outline" onClick={() => void guard(checkSession)}>
            Retry connection
          </Button>
        </div>
      )}
      <FocusUpdatedNotice at={row?.focusRecoveryNotice?.at} />
      {s.deletion?.status === 'pending' && (
        <p role="status" className="text-sm">
          Account deletion is awaiting confirmation.{' '}
          <Link to="/delete-account" className="underline">
            Check deletion
          </Link>
        </p>
      )}
      <DesktopSignInNotice />
      {offersCombine(query) && (
        <div className={box}>
          <p>
            Combine this device’s {guest?.tasks ?? 0} tasks and {guest?.records ?? 0} completion records with your
            account? Existing account goals and timezone will stay.
          </p>
          <div className="flex flex-wrap gap-2">
            <Button size="sm" onClick={() => void guard(combineAndPush)}>
              Combine
            </Button>
            <Button size="sm" variant="outline" onClick={() => void guard(declineCombine)}>
              Keep separate
            </Button>
          </div>
        </div>
      )}
      {s.combineLeftOut !== undefined && s.combineLeftOut > 0 && (
        <div className={box}>
          <p role="status">{combineLeftOutText(s.combineLeftOut)}</p>
          <Button size="sm" variant="outline" onClick={() => void guard(dismissCombineLeftOut)}>
            Dismiss
          </Button>
        </div>
      )}
      {isTransferring(query) && (
        <p role="status" className="text-sm">
          Combining local work. The original copy is retained until sync completes.
        </p>
      )}
      {blocked && (
        <div className={box}>
          <p role="alert">{blocked.error} Your pending changes are saved on this device.</p>
          {titles.length > 0 && (
            <ul className="list-disc pl-5">
              {titles.map((title, index) => (
                <li key={index}>{title}</li>
              ))}
            </ul>
          )}
          <div className="flex flex-wrap gap-2">
            <Button size="sm" onClick={() => void guard(() => retryBlockedChange(blocked.id))}>
              Retry sync
            </Button>
            <Button size="sm" variant="outline" onClick={() => setConfirming(blocked.id)}>
              Discard blocked change…
            </Button>
          </div>
          {confirming === blocked.id && (
            <div className="space-y-2">
              <p>Discard the pending {blocked.action.kind} change? Later changes will be rechecked.</p>
              <div className="flex flex-wrap gap-2">
                <Button
                  size="sm"
                  variant="destructive"
                  onClick={() =>
                    void guard(async () => {
                      await discardBlockedChange(blocked.id);
                      setConfirming(null);
                    })
                  }
                >
                  Discard change
                </Button>
                <Button size="sm" variant="ghost" onClick={() => setConfirming(null)}>
                  Cancel
                </Button>
              </div>
            </div>
          )}
        </div>
      )}
      {shellError && (
        <p role="alert" className="text-sm text-destructive">
          {shellError}
        </p>
      )}
    </>
  );
}
