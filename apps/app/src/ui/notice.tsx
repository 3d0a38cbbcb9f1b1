import { useEffect, useRef, type ComponentProps, type ReactNode } from 'react';
import { XIcon } from 'lucide-react';
import { Button } from './button';
import { cn } from './cn';

// Screen notices close by themselves after this long; reduced motion does not shorten it,
// since it is reading time, not an animation.
export const NOTICE_MS = 5000;

export function useAutoClose(open: boolean, onClose: () => void, ms: number = NOTICE_MS): void {
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    if (!open) return;
    const timer = setTimeout(() => close.current(), ms);
    return () => clearTimeout(timer);
  }, [open, ms]);
}

export type NoticeProps = Omit<ComponentProps<'div'>, 'role'> & {
  tone?: 'status' | 'alert';
  dismissLabel?: string;
  onDismiss?: () => void;
  autoCloseMs?: number | null;
  children: ReactNode;
};

export function Notice({
  tone = 'status',
  dismissLabel = 'Dismiss notification',
  onDismiss,
  autoCloseMs = NOTICE_MS,
  className,
  children,
  ...props
}: NoticeProps) {
  useAutoClose(onDismiss !== undefined && autoCloseMs !== null, () => onDismiss?.(), autoCloseMs ?? NOTICE_MS);
  return (
    <div
      data-slot="notice"
      role={tone}
      className={cn(
        'flex items-center gap-2 rounded-xl border bg-popover px-3 py-2 text-sm text-popover-foreground shadow-md',
        tone === 'alert' && 'border-destructive/30 text-destructive',
        className,
      )}
      {...props}
    >
      <div className="min-w-0 flex-1">{children}</div>
      {onDismiss && (
        <Button variant="ghost" size="icon-xs" aria-label={dismissLabel} onClick={onDismiss}>
          <XIcon />
        </Button>
      )}
    </div>
  );
}
