import { useCallback, useEffect, useId, useRef, useState, type FormEvent } from 'react';
import { desktopAuthOpener } from '@/app/desktop/shell';
import { ensureLocalRows, prepareSignIn } from '@/store';
import { Button, Input } from '@/ui';
import { getProviders, postJson, type EmailCodeTicket, type Providers } from '@/store/accountService';
import { browserNavigation } from './pageHelpers';
import { AppleIcon, GoogleIcon } from './icons';
import { createPkcePair } from './pkce';
import { safeAppDestination, safeWebAddress } from './safeForms';

export const PROVIDERS_LOAD_FAILED = 'Could not load sign-in methods. Please try again.';
export const SIGN_IN_FAILED = 'Sign-in failed. Please try again.';
const LINKING_DESTINATION = '/app/settings';

interface Ticket {
  id: string;
  verifier: string;
}

interface PageQuery {
  destination: string;
  pending: string | undefined;
  provider: string | undefined;
}

function readQuery(linking: boolean): PageQuery {
  if (linking) return { destination: LINKING_DESTINATION, pending: undefined, provider: undefined };
  const params = new URLSearchParams(window.location.search);
  return {
    destination: safeAppDestination(params.get('destination') ?? '/app/'),
    pending: params.get('pending') ?? undefined,
    provider: params.get('provider') ?? undefined,
  };
}

const providerName = (provider: string) => (provider === 'google' ? 'Google' : 'Apple');
const digitsOnly = (text: string) => text.replace(/\D/g, '').slice(0, 6);

/** Opens a provider's page: on the desktop in the user's browser through the shell, else here. */
async function openLoginPage(address: unknown): Promise<void> {
  const openAuth = desktopAuthOpener();
  if (openAuth) {
    // The shell opens only its own continue page and refuses anything else with its text.
    await openAuth(String(address));
    return;
  }
  const safe = safeWebAddress(address);
  if (!safe) throw new Error(SIGN_IN_FAILED);
  browserNavigation.assign(safe);
}

export interface SignInPageProps {
  /** Connect another method to the signed-in account instead of signing in. */
  linking?: boolean;
  onDone?: () => void;
}

export function SignInPage({ linking = false, onDone }: SignInPageProps) {
  const [query] = useState(() => readQuery(linking));
  const [providers, setProviders] = useState<Providers>({});
  const [marketing, setMarketing] = useState(false);
  const [email, setEmail] = useState('');
  const [code, setCode] = useState('');
  const [ticket, setTicket] = useState<Ticket | null>(null);
  const [resendAt, setResendAt] = useState(0);
  const [now, setNow] = useState(() => Date.now());
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [connected, setConnected] = useState(false);
  const autoStarted = useRef(false);
  const emailId = useId();
  const codeId = useId();
  const marketingId = useId();

  useEffect(() => {
    let live = true;
    getProviders()
      .then((list) => live && setProviders(list))
      .catch(() => live && setError(PROVIDERS_LOAD_FAILED));
    const clock = setInterval(() => setNow(Date.now()), 1000);
    return () => {
      live = false;
      clearInterval(clock);
    };
  }, []);

  const runSignInTask = useCallback(async (task: () => Promise<void>) => {
    setBusy(true);
    setError('');
    try {
      await task();
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : SIGN_IN_FAILED);
    } finally {
      setBusy(false);
    }
  }, []);

  const sendEmailCode = async () => {
    if (!linking) {
      await ensureLocalRows();
      await prepareSignIn();
    }
    const pair = await createPkcePair();
    const body = {
      email,
      marketingOptIn: linking ? false : marketing,
      challenge: pair.challenge,
      destination: query.destination,
      ...(query.pending !== undefined ? { pendingId: query.pending } : {}),
    };
    const reply = await postJson<EmailCodeTicket>(linking ? '/auth/methods/email' : '/auth/email/request', body);
    setTicket({ id: reply.id, verifier: pair.verifier });
    setCode('');
    setResendAt(Date.now() + reply.resendAfter * 1000);
    setNow(Date.now());
  };

  const startProvider = useCallback(
    async (provider: string) => {
      if (!linking) {
        await ensureLocalRows();
        await prepareSignIn();
      }
      // Only the challenge leaves the page; the provider's return sets the session on its own.
      const { challenge } = await createPkcePair();
      const path = linking ? `/auth/methods/${provider}` : `/auth/${provider}/start`;
      const reply = await postJson<{ loginURL?: unknown }>(path, {
        challenge,
        destination: query.destination,
        marketingOptIn: linking ? false : marketing,
      });
      await openLoginPage(reply.loginURL);
    },
    [linking, marketing, query.destination],
  );

  useEffect(() => {
    const wanted = query.provider;
    if (linking || autoStarted.current || wanted === undefined || wanted === 'email' || providers[wanted] !== true)
      return;
    autoStarted.current = true;
    void runSignInTask(() => startProvider(wanted));
  }, [providers, linking, query.provider, runSignInTask, startProvider]);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    void runSignInTask(async () => {
      if (!ticket) {
        await sendEmailCode();
        return;
      }
      const reply = await postJson<{ destination?: unknown }>('/auth/email/verify', {
        id: ticket.id,
        verifier: ticket.verifier,
        code,
      });
      if (linking) {
        setConnected(true);
        onDone?.();
        return;
      }
      browserNavigation.assign(safeAppDestination(reply?.destination));
    });
  };

  const remaining = Math.max(0, Math.ceil((resendAt - now) / 1000));
  const buttons = Object.entries(providers).filter(([name, enabled]) => enabled && name !== 'email');
  const Heading = linking ? 'h3' : 'h1';
  const Root = linking ? 'div' : 'main';

  return (
    <Root
      data-view="SignInPage"
      className={
        linking
          ? 'flex w-full max-w-[28rem] flex-col gap-6 rounded-xl border px-5 py-6'
          : 'mx-auto flex w-full max-w-[28rem] flex-col gap-6 px-5 py-12'
      }
    >
      <Heading className="text-2xl font-semibold">
        {linking ? 'Connect a sign-in method' : 'Sign in to Quorvanel'}
      </Heading>
      {connected ? (
        <p role="status">Sign-in method connected.</p>
      ) : (
        <>
          <p className="text-sm text-muted-foreground">
            {linking
              ? 'Sign in again if your last verification was more than five minutes ago. Then verify the method you want to connect.'
              : 'Returning Google user? Sign in with Google once before using email or Apple, so we can recognize your account. You can connect methods with different email addresses in Settings.'}
          </p>
          {!linking && query.pending === undefined && (
            <div className="space-y-1">
              <label htmlFor={marketingId} className="flex items-center gap-2 text-sm">
                <input
                  id={marketingId}
                  type="checkbox"
                  checked={marketing}
                  disabled={busy || ticket !== null}
                  onChange={(e) => setMarketing(e.target.checked)}
                />
                Email me Quorvanel news, tips, and offers.
              </label>
              <p className="text-xs text-muted-foreground">Optional. You can change this in Settings.</p>
            </div>
          )}
          {query.pending !== undefined && (
            <p role="status" className="text-sm">
              Verify the email address you use with your provider to finish signing in.
            </p>
          )}
          {query.pending === undefined && buttons.length > 0 && (
            <div className="flex flex-col gap-3">
              {buttons.map(([provider]) => (
                <Button
                  key={provider}
                  type="button"
                  variant="outline"
                  className="w-full"
                  disabled={busy}
                  onClick={() => void runSignInTask(() => startProvider(provider))}
                >
                  {provider === 'google' ? <GoogleIcon /> : <AppleIcon />}
                  {linking ? 'Connect' : 'Continue with'} {providerName(provider)}
                </Button>
              ))}
            </div>
          )}
          {providers.email && (
            <form className="flex flex-col gap-3" onSubmit={submit}>
              <div className="space-y-1.5">
                <label htmlFor={emailId} className="text-sm font-medium">
                  Email address
                </label>
                <Input
                  id={emailId}
                  type="email"
                  autoComplete="email"
                  required
                  value={email}
                  disabled={busy || ticket !== null}
                  onChange={(e) => setEmail(e.target.value)}
                />
              </div>
              {ticket && (
                <div className="space-y-1.5">
                  <label htmlFor={codeId} className="text-sm font-medium">
                    Six-digit code
                  </label>
                  <Input
                    id={codeId}
                    autoFocus
                    autoCapitalize="none"
                    inputMode="numeric"
                    autoComplete="one-time-code"
                    pattern="[0-9]{6}"
                    maxLength={6}
                    required
                    value={code}
                    onChange={(e) => setCode(digitsOnly(e.target.value))}
                  />
                  <p className="text-xs text-muted-foreground">Check your email. The code expires in 10 minutes.</p>
                </div>
              )}
              <Button type="submit" className="w-full" disabled={busy}>
                {busy ? 'Please wait…' : ticket ? 'Verify code' : 'Send email code'}
              </Button>
              {ticket && (
                <div className="flex flex-wrap justify-between gap-2">
                  <Button
                    type="button"
                    variant="ghost"
                    disabled={busy || remaining > 0}
                    onClick={() => void runSignInTask(sendEmailCode)}
                  >
                    {remaining > 0 ? `Resend in ${remaining}s` : 'Resend code'}
                  </Button>
                  <Button
                    type="button"
                    variant="ghost"
                    disabled={busy}
                    onClick={() => {
                      setTicket(null);
                      setCode('');
                    }}
                  >
                    Use another email
                  </Button>
                </div>
              )}
            </form>
          )}
        </>
      )}
      {error && (
        <p role="alert" className="text-sm text-destructive">
          {error}
        </p>
      )}
      <a href="/app/" className="text-sm text-primary underline">
        Cancel
      </a>
    </Root>
  );
}
