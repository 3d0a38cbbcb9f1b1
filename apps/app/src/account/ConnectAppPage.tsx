import { useEffect, useState } from 'react';
import { Button } from '@/ui';
import {
  answerConsent,
  getConsentRequest,
  getSessionUser,
  isApiError,
  type ConsentRequest,
} from '@/store/accountService';
import { browserNavigation, clientHost } from './pageHelpers';
import { safeWebAddress } from './safeForms';
import { orderScopes, scopeLabel } from './scopes';

export const CONSENT_INVALID =
  'This connection request is invalid. Start connecting again from the app you want to use with Quorvanel.';
export const CONSENT_LOAD_FAILED = 'Could not load this request. Please try again.';
export const CONSENT_FINISH_FAILED = 'Could not finish. Please try again.';

function readQuery(): { transaction: string; invalid: boolean } {
  const params = new URLSearchParams(window.location.search);
  const transaction = params.get('transaction') ?? '';
  return { transaction, invalid: params.has('error') || transaction === '' };
}

/** Another application asks for access: who asks, for what, and the user's Allow or Deny. */
export function ConnectAppPage() {
  const [{ transaction, invalid }] = useState(readQuery);
  const [request, setRequest] = useState<ConsentRequest | null>(null);
  const [userName, setUserName] = useState('');
  const [needsSignIn, setNeedsSignIn] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState(invalid ? CONSENT_INVALID : '');

  useEffect(() => {
    if (invalid) return;
    let live = true;
    void (async () => {
      try {
        const session = await getSessionUser();
        if (!live) return;
        setUserName(typeof session?.name === 'string' ? session.name : '');
        const loaded = await getConsentRequest({ transaction });
        if (live) setRequest(loaded);
      } catch (failure) {
        if (!live) return;
        if (isApiError(failure) && failure.status === 401) setNeedsSignIn(true);
        else setError(failure instanceof Error ? failure.message : CONSENT_LOAD_FAILED);
      }
    })();
    return () => {
      live = false;
    };
  }, [invalid, transaction]);

  const answer = async (approve: boolean) => {
    if (!request) return;
    setBusy(true);
    setError('');
    try {
      const reply = await answerConsent({ approve, csrfToken: request.csrfToken }, { transaction });
      // Only a web address is followed; a script or data address from the reply never runs here.
      const next = safeWebAddress(reply?.redirectUrl);
      if (!next) throw new Error(CONSENT_FINISH_FAILED);
      browserNavigation.assign(next);
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : CONSENT_FINISH_FAILED);
      setBusy(false);
    }
  };

  const signInAddress = `/app/sign-in?destination=${encodeURIComponent(`/app/connect?transaction=${transaction}`)}`;
  const host = request ? clientHost(request.clientId) : '';

  return (
    <main data-view="ConnectAppPage" className="mx-auto flex w-full max-w-[28rem] flex-col gap-6 px-5 py-12">
      <h1 className="text-2xl font-semibold">{request ? `Connect ${request.clientName}` : 'Connect an app'}</h1>
      {error ? (
        <p role="alert" className="text-sm text-destructive">
          {error}
        </p>
      ) : needsSignIn ? (
        <>
          <p className="text-sm text-muted-foreground">
            Sign in to Quorvanel to choose whether this app can access your tasks.
          </p>
          <Button className="w-full" onClick={() => browserNavigation.assign(signInAddress)}>
            Sign in to continue
          </Button>
        </>
      ) : request ? (
        <>
          <p className="text-sm text-muted-foreground">
            <span className="font-medium text-foreground">{request.clientName}</span>
            {host && ` (${host})`} wants to access your Quorvanel account
            {userName && ` (${userName})`}. Only continue if you started this connection.
          </p>
          <section aria-label="Requested permissions" className="space-y-2">
            <h2 className="text-sm font-medium">It will be able to:</h2>
            <ul className="list-disc space-y-1 pl-5 text-sm">
              {orderScopes(request.scopes).map((scope) => (
                <li key={scope}>{scopeLabel(scope)}</li>
              ))}
            </ul>
          </section>
          <p className="text-xs text-muted-foreground">You can disconnect it anytime in Settings → Connected apps.</p>
          <div className="grid grid-cols-2 gap-3">
            <Button variant="outline" disabled={busy} onClick={() => void answer(false)}>
              Deny
            </Button>
            <Button disabled={busy} onClick={() => void answer(true)}>
              Allow
            </Button>
          </div>
        </>
      ) : (
        <p role="status">Loading…</p>
      )}
    </main>
  );
}
