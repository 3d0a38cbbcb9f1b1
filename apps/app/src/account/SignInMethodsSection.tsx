import { useCallback, useEffect, useState } from 'react';
import { signIn } from '@/app/account-shell';
import { Button } from '@/ui';
import { getMethods } from '@/store/accountService';
import { SIGN_IN_FAILED, SignInPage } from './SignInPage';

const methodName = (method: string) => (method === 'google' ? 'Google' : method === 'apple' ? 'Apple' : 'Email');

/** The account's sign-in methods on the settings screen; hidden until the service has listed them. */
export function SignInMethodsSection() {
  const [methods, setMethods] = useState<string[] | null>(null);
  const [linking, setLinking] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');

  const load = useCallback(async () => {
    try {
      const reply = await getMethods();
      setMethods(Array.isArray(reply?.methods) ? reply.methods : []);
    } catch {
      // A guest or an offline device has no list to show.
    }
  }, []);

  useEffect(() => {
    void load();
    const onFocus = () => void load();
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, [load]);

  if (methods === null) return null;

  const again = async () => {
    setBusy(true);
    setError('');
    try {
      await signIn();
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : SIGN_IN_FAILED);
    } finally {
      setBusy(false);
    }
  };

  return (
    <section aria-label="Sign-in methods" className="space-y-3">
      <h2 className="text-sm font-medium">Sign-in methods</h2>
      <p className="text-sm text-muted-foreground">{methods.map(methodName).join(', ')}</p>
      <div className="flex flex-wrap gap-2">
        <Button variant="ghost" disabled={busy} onClick={() => void again()}>
          Sign in again
        </Button>
        <Button variant="outline" aria-expanded={linking} onClick={() => setLinking((open) => !open)}>
          Connect another method
        </Button>
      </div>
      {error && (
        <p role="alert" className="text-sm text-destructive">
          {error}
        </p>
      )}
      {linking && <SignInPage linking onDone={() => void load()} />}
    </section>
  );
}
