import type { ReactNode } from 'react';
import { cn } from '@/ui';

/** The small monospaced upper-case caption of the flow and its pictures. */
export function Caption({ children, className }: { children: ReactNode; className?: string }) {
  return (
    <p className={cn('font-mono text-[10px] leading-relaxed tracking-[0.08em] text-muted-foreground uppercase', className)}>
      {children}
    </p>
  );
}
