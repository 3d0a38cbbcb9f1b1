import { PauseIcon, PlayIcon } from 'lucide-react';
import { Button, cn } from '@/ui';
import { formatClock } from './clock';

export interface FocusTimerProps {
  seconds: number;
  running: boolean;
  compact?: boolean;
  onToggle: () => void;
}

export function FocusTimer({ seconds, running, compact = false, onToggle }: FocusTimerProps) {
  return (
    <div className={cn('flex items-center', compact ? 'gap-2' : 'gap-4')}>
      <span
        role="timer"
        aria-label="Focus time"
        className={cn(
          'font-mono tabular-nums',
          compact ? 'text-sm font-medium' : 'text-4xl font-light md:text-5xl',
          running ? 'text-foreground' : 'text-muted-foreground',
        )}
      >
        {formatClock(seconds)}
      </span>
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
