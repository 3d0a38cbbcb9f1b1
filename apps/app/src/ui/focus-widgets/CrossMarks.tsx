import { cn } from '@/ui';
import { crossMarksLabel } from './labels';

export function MarkTick({ className = 'bg-primary' }: { className?: string }) {
  return (
    <span
      aria-hidden="true"
      data-mark-tick=""
      className={cn('inline-block h-3 w-0.5 shrink-0 rounded-full', className)}
    />
  );
}

/** One tick per crossing-off of a task. */
export function CrossMarks({ count, className }: { count: number; className?: string }) {
  if (!(count >= 1)) return null;
  const n = Math.floor(count);
  return (
    <span
      role="img"
      aria-label={crossMarksLabel(n)}
      className={cn('inline-flex flex-wrap items-center gap-[3px]', className)}
    >
      {Array.from({ length: n }, (_, i) => (
        <MarkTick key={i} />
      ))}
    </span>
  );
}
