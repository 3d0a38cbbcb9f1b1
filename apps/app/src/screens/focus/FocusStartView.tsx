import { useRef } from 'react';
import { Link } from '@tanstack/react-router';
import { ArrowRight, Check, Plus } from 'lucide-react';
import type { SessionStats } from '@/domain';
import { Button, buttonVariants, cn, useLandingFocus } from '@/ui';
import { StatsRow } from '@/ui/focus-widgets';

export interface FocusStartViewProps {
  stats: SessionStats | null;
  openTasks: boolean;
  busy: boolean;
  onStart: () => void;
}

/** Shown with no pass in focus: the last session's counts and a way to start the next. */
export function FocusStartView({ stats, openTasks, busy, onStart }: FocusStartViewProps) {
  const heading = useRef<HTMLHeadingElement>(null);
  useLandingFocus(heading);
  return (
    <div className="flex flex-col items-center gap-6 py-16 text-center">
      <div className="flex size-14 items-center justify-center rounded-full border border-border">
        <Check className="size-6 text-primary" aria-hidden />
      </div>
      <h1 ref={heading} tabIndex={-1} className="text-3xl font-semibold tracking-tight outline-none">
        A clear stack. A fresh start.
      </h1>
      {stats && (
        <StatsRow
          stats={[
            [stats.crossedOff, 'crossed off'],
            [stats.done, 'done'],
          ]}
        />
      )}
      <p className="text-muted-foreground">
        {openTasks ? 'Choose a task, then focus on it.' : 'Add a task to your list to begin your next focus session.'}
      </p>
      {openTasks ? (
        <Button className="h-[52px] px-6" disabled={busy} onClick={onStart}>
          Start working
          <ArrowRight aria-hidden />
        </Button>
      ) : (
        <Link to="/list" className={cn(buttonVariants(), 'h-[52px] px-6')}>
          Add a task
          <Plus aria-hidden />
        </Link>
      )}
    </div>
  );
}
