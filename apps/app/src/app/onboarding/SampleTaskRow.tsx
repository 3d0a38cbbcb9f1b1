import type { ReactNode } from 'react';
import { CheckIcon } from 'lucide-react';
import { CrossMarks } from '@/ui/focus-widgets/CrossMarks';
import { cn } from '@/ui';

export interface SampleTaskRowProps {
  title: ReactNode;
  active?: boolean;
  done?: boolean;
  label?: string;
  marks?: number;
}

/** One row of the pictures, the sample session and the ready list. */
export function SampleTaskRow({ title, active = false, done = false, label, marks = 0 }: SampleTaskRowProps) {
  return (
    <li
      data-active={active || undefined}
      data-done={done || undefined}
      className={cn(
        'flex min-h-11 items-center gap-3 rounded-xl border border-transparent px-3 py-2',
        active && 'border-primary bg-card',
      )}
    >
      {done ? (
        <CheckIcon aria-hidden className="size-4 shrink-0 text-muted-foreground" />
      ) : (
        <span
          aria-hidden
          className={cn('mx-1 size-2 shrink-0 rounded-full', active ? 'bg-primary' : 'border border-muted-foreground')}
        />
      )}
      <span
        className={cn(
          'min-w-0 flex-1 text-[15px] break-words',
          done && 'text-muted-foreground line-through',
          active && 'font-semibold',
        )}
      >
        {title}
      </span>
      <CrossMarks count={marks} />
      {label && (
        <span
          className={cn(
            'shrink-0 font-mono text-[10px] tracking-[0.08em] uppercase',
            active ? 'text-primary' : 'text-muted-foreground',
          )}
        >
          {label}
        </span>
      )}
    </li>
  );
}
