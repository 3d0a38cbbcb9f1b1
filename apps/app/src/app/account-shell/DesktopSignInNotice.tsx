import { useEffect, useState } from 'react';
import type { LoginState } from '@/desktop-contracts';
import { Button } from '@/ui';

/** While the shell's browser sign-in waits, says so and offers to cancel it. Desktop only. */
export function DesktopSignInNotice() {
  const desktop = typeof window === 'undefined' ? undefined : window.quorvDesktop;
  const [state, setState] = useState<LoginState>({ status: 'idle' });
  useEffect(() => desktop?.onLogin(setState), [desktop]);
  if (!desktop || state.status !== 'waiting') return null;
  return (
    <div role="status" className="flex flex-wrap items-center gap-2 rounded-xl border px-3 py-2 text-sm">
      <span className="flex-1">Finish signing in in your browser.</span>
      <Button size="sm" variant="ghost" onClick={() => desktop.cancelLogin()}>
        Cancel sign-in
      </Button>
    </div>
  );
}
