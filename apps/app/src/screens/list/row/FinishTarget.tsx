import type { CSSProperties, RefObject } from 'react';
import { Trash2, X } from 'lucide-react';
import { ageAriaLabel } from '@/domain';
import { cn } from '@/ui';
import type { DragToCross } from '../gestures';

export interface FinishTargetProps {
  age: string;
  completed: boolean;
  superseded: boolean;
  drag: DragToCross;
}

/** The end of the drag: the age label at rest, the finish marker while a drag runs. */
export function FinishTarget({ age, completed, superseded, drag }: FinishTargetProps) {
  const { phase } = drag;
  const dragging = phase === 'dragging' || phase === 'snapped';
  const snapped = phase === 'snapped';
  const ink = { '--finish-ink': completed ? 'var(--foreground)' : 'var(--primary)' } as CSSProperties;
  const Icon = completed ? Trash2 : X;
  return (
    <span
      ref={drag.target as RefObject<HTMLSpanElement | null>}
      data-finish-target=""
      className="relative flex h-10 w-9 shrink-0 items-center justify-center"
    >
      <span
        role="img"
        aria-label={ageAriaLabel(age)}
        className={cn(
          'font-mono text-[10px] tracking-wide text-muted-foreground uppercase',
          (dragging || superseded) && 'invisible',
        )}
      >
        {age}
      </span>
      <span
        aria-hidden="true"
        data-state={phase}
        style={ink}
        className={cn(
          'pointer-events-none absolute top-1/2 left-1/2 flex -translate-x-1/2 -translate-y-1/2 items-center justify-center rounded-full',
          'border-2 border-(--finish-ink) transition-opacity duration-120',
          dragging ? 'opacity-100' : 'opacity-0',
          snapped
            ? 'size-9 bg-(--finish-ink) text-background animate-finish-snap motion-reduce:size-7'
            : 'size-7 bg-background text-(--finish-ink)',
          phase === 'returning' && 'animate-finish-nudge',
        )}
      >
        <Icon className={snapped ? 'size-4' : 'size-3.5'} />
      </span>
    </span>
  );
}
