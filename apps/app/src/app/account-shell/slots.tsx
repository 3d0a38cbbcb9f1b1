import type { ReactNode } from 'react';
import { Link } from '@tanstack/react-router';
import { ChevronsUpDownIcon, LogInIcon, SettingsIcon, UserIcon } from 'lucide-react';
import { signOut } from '@/store';
import { Button, buttonVariants, cn } from '@/ui';
import { AccountButtons, AccountMenu, GuestHint, OnboardingAccount } from './AccountControls';
import { useShellSlots } from './context';
import { Notices } from './Notices';
import { SyncIconOf, SyncStatusIndicator } from './SyncStatusIndicator';

// Controls of the account bar sit under the desktop title strip: raised above it and not a drag area.
const raised = 'relative z-[101] [-webkit-app-region:no-drag]';

/** The notices block; empty notices take no room. */
export function useNoticesSlot(): ReactNode {
  const shell = useShellSlots();
  if (!shell) return null;
  return (
    <div className="auth-notices space-y-2 px-5 py-2 empty:hidden">
      <Notices />
    </div>
  );
}

export function useOnboardingSlot(): ReactNode {
  const shell = useShellSlots();
  return shell ? <OnboardingAccount /> : null;
}

/** The account bar: sync status, the page's own controls, settings and the account. */
export function HeaderSlot({ children }: { children?: ReactNode }) {
  const shell = useShellSlots();
  const notices = useNoticesSlot();
  if (!shell) return null;
  // A landmark of its own, so a screen reader's landmark list reaches the account controls.
  return (
    <header className="auth-header border-b px-5">
      <div className="flex min-h-12 items-center gap-2 py-2">
        <SyncStatusIndicator className={raised} />
        {children}
        <Link to="/settings" className={cn(buttonVariants({ variant: 'ghost', size: 'sm' }), 'ml-auto', raised)}>
          Settings
        </Link>
        {shell.query.s.user ? (
          <AccountMenu
            trigger={
              <Button variant="ghost" size="sm" className={raised}>
                {shell.accountLabel}
              </Button>
            }
          />
        ) : (
          <span className="text-sm text-muted-foreground">On this device</span>
        )}
        <AccountButtons className={raised} />
      </div>
      <GuestHint className="pb-2" />
      {notices}
    </header>
  );
}

/** The account block at the foot of the side bar. */
export function AccountSlot({ collapsed, children }: { collapsed: boolean; children?: ReactNode }) {
  const shell = useShellSlots();
  if (!shell) return null;
  const { user } = shell.query.s;
  if (collapsed) {
    return (
      <div className="flex flex-col items-center gap-1">
        <SyncStatusIndicator side="right" />
        <Link
          to="/settings"
          aria-label="Settings"
          title="Settings"
          className={cn(buttonVariants({ variant: 'ghost', size: 'icon' }), 'size-8')}
        >
          <SettingsIcon />
        </Link>
        {user ? (
          <AccountMenu
            inSideBar
            trigger={
              <Button variant="ghost" size="icon-sm" aria-label={shell.accountLabel} title={shell.accountLabel}>
                <UserIcon />
              </Button>
            }
          />
        ) : (
          <Button
            variant="ghost"
            size="icon-sm"
            aria-label="Sign in"
            title="Sign in"
            onClick={() => void shell.guard(shell.signIn)}
          >
            <LogInIcon />
          </Button>
        )}
      </div>
    );
  }
  return (
    <div className="space-y-2 border-t pt-3">
      <div className="flex items-center gap-1">
        {user ? (
          <AccountMenu
            inSideBar
            trigger={
              <Button variant="ghost" className="min-w-0 flex-1 justify-between">
                <span className="truncate">{shell.accountLabel}</span>
                <ChevronsUpDownIcon />
              </Button>
            }
          />
        ) : (
          <span className="min-w-0 flex-1 truncate text-sm text-muted-foreground">On this device</span>
        )}
        <Link
          to="/settings"
          aria-label="Settings"
          title="Settings"
          className={cn(buttonVariants({ variant: 'ghost', size: 'icon-lg' }), 'size-9')}
        >
          <SettingsIcon />
        </Link>
        <SyncStatusIndicator side="right" />
      </div>
      {children !== undefined && children !== null && children !== false && (
        <div className="empty:hidden">{children}</div>
      )}
      <AccountButtons className="w-full" />
      <GuestHint className="text-xs" />
    </div>
  );
}

/** The account card of the More page. */
export function MoreSlot({ children }: { children?: ReactNode }) {
  const shell = useShellSlots();
  if (!shell) return null;
  const { label, icon } = shell.status;
  return (
    <section aria-label="Account" className="space-y-3 rounded-[14px] bg-secondary p-4">
      <p className="text-[17px] font-semibold">{shell.accountLabel || 'On this device'}</p>
      <p className="flex items-center gap-2 text-sm text-muted-foreground">
        <SyncIconOf icon={icon} size={14} />
        <span role="status">{label}</span>
      </p>
      {children}
      <GuestHint />
      <div className="space-y-2">
        <AccountButtons className="min-h-11 w-full" />
        {shell.query.s.user && (
          <Button variant="ghost" className="min-h-11 w-full" onClick={() => void shell.guard(signOut)}>
            Sign out
          </Button>
        )}
      </div>
    </section>
  );
}
