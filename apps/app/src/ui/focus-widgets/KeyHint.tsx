import type { ReactNode } from 'react';
import { cn } from '@/ui';

/** A key cap beside a control; decoration only, the control carries aria-keyshortcuts. */
export function KeyHint({ children, className }: { children: ReactNode; className?: string }) {
  return (
    <kbd
      aria-hidden="true"
      className={cn(
        'rounded-md border border-border px-1.5 py-0.5 font-mono text-[10px] leading-none font-medium text-muted-foreground',
        className,
      )}
    >
      {children}
    </kbd>
  );
}
