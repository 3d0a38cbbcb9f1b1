import { useEffect, useRef, useState } from 'react';
import type { TaskTotals } from '@/domain';
import { cn, useLandingFocus } from '@/ui';
import { CrossedText } from './CrossedText';
import { totalsStats } from './labels';
import { StatsRow } from './StatsRow';

/** How long the totals stay up; reading time, so reduced motion keeps it. */
export const TOTALS_MS = 5000;

export interface FinishedTotalsProps {
  totals: TaskTotals;
  compact?: boolean;
  titleClassName?: string;
  onClose: () => void;
}

/** A finished task's totals, shown for a few seconds; a click or a key closes it sooner. */
export function FinishedTotals({ totals, compact = false, titleClassName, onClose }: FinishedTotalsProps) {
  const close = useRef(onClose);
  close.current = onClose;
  const [draining, setDraining] = useState(false);
  const view = useRef<HTMLButtonElement>(null);
  useLandingFocus(view);
  // The timer, a key and a click may all arrive before the owner takes the view away.
  const closed = useRef(false);
  const done = useRef(() => {
    if (closed.current) return;
    closed.current = true;
    close.current();
  });

  useEffect(() => {
    closed.current = false;
    const finish = done.current;
    const timer = setTimeout(finish, TOTALS_MS);
    const frame = requestAnimationFrame(() => setDraining(true));
    const onKey = (event: KeyboardEvent) => {
      if (event.repeat || event.metaKey || event.ctrlKey || event.altKey) return;
      event.preventDefault();
      finish();
    };
    window.addEventListener('keydown', onKey);
    return () => {
      closed.current = true;
      clearTimeout(timer);
      cancelAnimationFrame(frame);
      window.removeEventListener('keydown', onKey);
    };
  }, []);

  return (
    <button
      ref={view}
      type="button"
      data-finished-totals=""
      className="flex min-h-full w-full flex-1 cursor-default flex-col items-center justify-center text-center outline-none"
      onClick={() => done.current()}
    >
      <span role="status" className={cn('flex w-full flex-col items-center', compact ? 'gap-3' : 'gap-6')}>
        <span className="font-mono text-[10px] tracking-wider text-primary uppercase">Done</span>
        <span className={cn('block max-w-full font-semibold break-words text-muted-foreground', titleClassName)}>
          <CrossedText progress={100} thickness={compact ? 2 : 3}>
            {totals.title}
          </CrossedText>
        </span>
        <StatsRow stats={totalsStats(totals)} compact={compact} />
      </span>
      <span
        aria-hidden="true"
        className={cn(
          'mt-6 block h-0.5 overflow-hidden rounded-full bg-muted motion-reduce:hidden',
          compact ? 'w-24' : 'w-40',
        )}
      >
        <span
          data-countdown=""
          className="block h-full origin-left bg-primary"
          style={{
            transform: draining ? 'scaleX(0)' : 'scaleX(1)',
            transition: draining ? `transform ${TOTALS_MS}ms linear` : 'none',
          }}
        />
      </span>
    </button>
  );
}
