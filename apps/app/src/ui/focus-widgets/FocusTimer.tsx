import { useLayoutEffect, useRef, type RefObject } from 'react';
import { PauseIcon, PlayIcon } from 'lucide-react';
import { Button, cn } from '@/ui';
import { formatClock } from './clock';

export interface FocusTimerProps {
  seconds: number;
  running: boolean;
  compact?: boolean;
  onToggle: () => void;
  /** The clock's element, for an owner that advances it between renders (see LiveFocusTimer). */
  clockRef?: RefObject<HTMLSpanElement | null>;
}

export function FocusTimer({ seconds, running, compact = false, onToggle, clockRef }: FocusTimerProps) {
  const own = useRef<HTMLSpanElement>(null);
  const clock = clockRef ?? own;
  // The text is written here, not rendered, so that an owner can advance it by the second
  // without React owning (and later skipping) a text node that has moved on.
  const text = formatClock(seconds);
  useLayoutEffect(() => {
    if (clock.current && clock.current.textContent !== text) clock.current.textContent = text;
  });
  return (
    <div className={cn('flex items-center', compact ? 'gap-2' : 'gap-4')}>
      <span
        ref={clock}
        role="timer"
        aria-label="Focus time"
        className={cn(
          'font-mono tabular-nums',
          compact ? 'text-sm font-medium' : 'text-4xl font-light md:text-5xl',
          running ? 'text-foreground' : 'text-muted-foreground',
        )}
      />
      <Button
        type="button"
        variant={running ? 'outline' : 'default'}
        size="icon"
        aria-label={running ? 'Pause timer' : 'Start timer'}
        className={compact ? 'size-7' : 'size-11'}
        onClick={onToggle}
      >
        {running ? <PauseIcon /> : <PlayIcon />}
      </Button>
    </div>
  );
}
