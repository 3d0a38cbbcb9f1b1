import { Link } from '@tanstack/react-router';
import { PanelLeftIcon } from 'lucide-react';
import { Button, Tooltip, cn } from '@/ui';
import { AccountSlot } from '../account-shell/slots';
import { WeeklySummary } from '../onboarding/WeeklySummary';
import { useWorkspace } from '../workspace';
import { navItems, type NavItem } from './paths';

export function LogoMark({ className }: { className?: string }) {
  return (
    <svg viewBox="0 0 20 20" aria-hidden="true" className={cn('size-5', className)} fill="none">
      <path d="M3 5h9M3 10h11M3 15h7" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" />
      <circle cx="16" cy="5" r="2.2" className="fill-primary" />
    </svg>
  );
}

function NavLink({
  item,
  current,
  collapsed,
  count,
}: {
  item: NavItem;
  current: boolean;
  collapsed: boolean;
  count?: number;
}) {
  const Icon = item.icon;
  const link = (
    <Link
      to={item.path}
      aria-label={collapsed ? item.title : undefined}
      aria-current={current ? 'page' : undefined}
      className={cn(
        'flex h-9 items-center gap-2.5 rounded-lg px-2.5 text-sm transition-colors',
        collapsed && 'justify-center px-0',
        current ? 'bg-card text-foreground shadow-xs' : 'text-muted-foreground hover:bg-card/60',
      )}
    >
      <Icon aria-hidden="true" className="size-4 shrink-0" />
      {!collapsed && <span className="min-w-0 flex-1 truncate">{item.title}</span>}
      {!collapsed && count !== undefined && (
        <span className="font-mono text-[10px] text-muted-foreground">{count}</span>
      )}
    </Link>
  );
  return collapsed ? (
    <Tooltip side="right" content={item.title}>
      {link}
    </Tooltip>
  ) : (
    link
  );
}

/** The wide window's navigation column, with the week at a glance and the account at its foot. */
export function SideBar({ path, collapsed, onToggle }: { path: string; collapsed: boolean; onToggle: () => void }) {
  const { workspace } = useWorkspace();
  const open = workspace.tasks.filter((task) => !task.completed).length;
  return (
    <aside
      className={cn(
        'sticky top-0 flex h-screen shrink-0 flex-col border-r bg-secondary px-4 pt-7',
        // Under the desktop title strip the column starts below it.
        '[.desktop-shell_&]:pt-[calc(var(--desktop-titlebar-height)+14px)]',
        collapsed ? 'w-[76px]' : 'w-[264px]',
      )}
    >
      <div className={cn('flex items-center gap-2', collapsed ? 'justify-center' : 'justify-between')}>
        {!collapsed && (
          <Link to="/list" aria-label="Quorvanel home" className="flex items-center gap-2 font-semibold">
            <LogoMark />
            <span>quorvanel</span>
          </Link>
        )}
        <Button
          variant="ghost"
          size="icon-sm"
          aria-label={collapsed ? 'Expand sidebar' : 'Collapse sidebar'}
          onClick={onToggle}
        >
          <PanelLeftIcon />
        </Button>
      </div>
      <div className="mt-6 min-h-0 flex-1 overflow-y-auto">
        <nav aria-label="Main navigation">
          <ul className="space-y-1">
            {navItems.map((item) => (
              <li key={item.path}>
                <NavLink
                  item={item}
                  current={item.path === path}
                  collapsed={collapsed}
                  count={item.path === '/list' ? open : undefined}
                />
              </li>
            ))}
          </ul>
        </nav>
      </div>
      <div className="space-y-3 pb-4">
        {!collapsed && <WeeklySummary />}
        <AccountSlot collapsed={collapsed} />
      </div>
    </aside>
  );
}
