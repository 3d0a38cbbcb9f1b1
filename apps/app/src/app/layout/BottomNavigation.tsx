import { Link } from '@tanstack/react-router';
import { cn } from '@/ui';
import { isCurrentMobileItem, mobileNavItems } from './paths';

/** The narrow window's navigation; it steps aside while the list composer is open. */
export function BottomNavigation({ path }: { path: string }) {
  return (
    <nav
      aria-label="Mobile navigation"
      className={cn(
        'mobile-navigation fixed inset-x-4 bottom-[max(12px,env(safe-area-inset-bottom))] z-30 h-[60px]',
        'rounded-full border bg-background/85 shadow-lg backdrop-blur-xl md:hidden',
        '[body:has(.list-composing)_&]:hidden',
      )}
    >
      <ul className="flex h-full items-stretch gap-1 p-1.5">
        {mobileNavItems.map((item) => {
          const Icon = item.icon;
          const current = isCurrentMobileItem(item.path, path);
          return (
            <li key={item.path} className="flex flex-1">
              <Link
                to={item.path}
                aria-current={current ? 'page' : undefined}
                className={cn(
                  'flex flex-1 flex-col items-center justify-center gap-0.5 rounded-full',
                  current ? 'bg-primary/10 text-primary' : 'text-muted-foreground',
                )}
              >
                <Icon aria-hidden="true" style={{ width: 19, height: 19 }} />
                <span className="text-[10px]">{item.shortLabel}</span>
              </Link>
            </li>
          );
        })}
      </ul>
    </nav>
  );
}
