import { XIcon } from 'lucide-react';
import { Button } from '@/ui';

/**
 * The one place a failed workspace operation is reported, until dismissed or the next run. In the
 * desktop shell it sits below the title strip, where a press would move the window instead.
 */
export function ErrorToast({ error, onDismiss }: { error: string; onDismiss: () => void }) {
  return (
    <div
      role="alert"
      className="fixed top-3 left-1/2 [.desktop-shell_&]:top-[calc(var(--desktop-titlebar-height)+12px)] z-60 flex w-[min(90%,600px)] -translate-x-1/2 items-center gap-2 rounded-xl border border-destructive/30 bg-background px-3 py-2 text-sm text-destructive shadow-md"
    >
      <span className="flex-1">{error}</span>
      <Button variant="ghost" size="icon-xs" aria-label="Dismiss error" onClick={onDismiss}>
        <XIcon />
      </Button>
    </div>
  );
}
