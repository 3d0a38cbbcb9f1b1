import type { ReactElement } from 'react';
import { signOut } from '@/store';
import { Button, Menu, MenuContent, MenuItem, MenuTrigger, cn } from '@/ui';
import { useShellSlots } from './context';

/** The account menu, opened from the trigger its place supplies. */
export function AccountMenu({ trigger, inSideBar = false }: { trigger: ReactElement; inSideBar?: boolean }) {
  const shell = useShellSlots();
  if (!shell) return null;
  return (
    <Menu>
      <MenuTrigger asChild>{trigger}</MenuTrigger>
      <MenuContent side={inSideBar ? 'top' : 'bottom'} align={inSideBar ? 'start' : 'end'} sideOffset={6}>
        <MenuItem onSelect={() => void shell.guard(signOut)}>Sign out</MenuItem>
      </MenuContent>
    </Menu>
  );
}

/** "Sign in to sync" for an expired session, "Sign in" without a user. */
export function AccountButtons({ className }: { className?: string }) {
  const shell = useShellSlots();
  if (!shell) return null;
  const { s } = shell.query;
  const run = () => void shell.guard(shell.signIn);
  if (s.user && s.needsSignin) {
    return (
      <Button size="sm" variant="outline" className={className} onClick={run}>
        Sign in to sync
      </Button>
    );
  }
  if (!s.user) {
    return (
      <Button size="sm" className={className} onClick={run}>
        Sign in
      </Button>
    );
  }
  return null;
}

export function GuestHint({ className }: { className?: string }) {
  const shell = useShellSlots();
  if (!shell || shell.query.s.user) return null;
  return <p className={cn('text-sm text-muted-foreground', className)}>Sign in to sync across devices.</p>;
}

/** The onboarding header's account control: the account menu, or "Sign in". */
export function OnboardingAccount() {
  const shell = useShellSlots();
  if (!shell) return null;
  const raised = 'relative z-[101] [-webkit-app-region:no-drag]';
  if (shell.query.s.user) {
    return (
      <AccountMenu
        trigger={
          <Button variant="ghost" size="sm" className={raised}>
            {shell.accountLabel}
          </Button>
        }
      />
    );
  }
  return (
    <Button variant="ghost" size="sm" className={raised} onClick={() => void shell.guard(shell.signIn)}>
      Sign in
    </Button>
  );
}
