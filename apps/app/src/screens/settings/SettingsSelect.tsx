import type { SelectHTMLAttributes } from 'react';
import { ChevronDownIcon } from 'lucide-react';
import { cn } from '@/ui';

export type SettingsSelectProps = SelectHTMLAttributes<HTMLSelectElement>;

/** A native select styled like the kit's inputs, with its own chevron over the right end. */
export function SettingsSelect({ className, ...props }: SettingsSelectProps) {
  return (
    <div className="relative">
      <select
        {...props}
        className={cn(
          'w-full appearance-none rounded-md border bg-background py-2 pr-9 pl-3 text-sm',
          'focus-visible:outline-2 focus-visible:outline-primary disabled:opacity-50',
          className,
        )}
      />
      <ChevronDownIcon
        aria-hidden
        size={16}
        className="pointer-events-none absolute top-1/2 right-3 -translate-y-1/2 text-muted-foreground"
      />
    </div>
  );
}

/** A labelled setting: the label over its control, then help and status lines. */
export const settingLabel = 'text-sm font-medium';
export const settingHelp = 'text-sm text-muted-foreground';
export const settingError = 'text-sm text-destructive';
