import { useLayoutEffect, useRef, type RefObject } from 'react';
import { PauseIcon, PlayIcon } from 'lucide-react';
import { Button, cn } from '@/ui';
import { formatClock } from './clock';

export interface FocusTimerProps {
  seconds: number;
  running: boolean;
  compact?: boolean;
  onToggle: () => void;
  /** The clock's digits, for an owner that advances them between renders (see LiveFocusTimer). */
  clockRef?: RefObject<HTMLSpanElement | null>;
}

/** The clock's text with every digit as 0: its width in tabular figures, whatever the time. */
export const clockShape = (text: string) => text.replace(/\d/g, '0');

/**
 * Writes the clock's digits. They are drawn out of flow over a box sized by their shape, so a
 * new second relays out and repaints the digits alone, not the page around them; the box
 * changes only when the clock gains a place (an hour on).
 */
export function writeClock(digits: HTMLElement, text: string): void {
  if (digits.textContent !== text) digits.textContent = text;
  const box = digits.parentElement;
  const shape = clockShape(text);
  if (box && box.dataset.shape !== shape) box.dataset.shape = shape;
}

export function FocusTimer({ seconds, running, compact = false, onToggle, clockRef }: FocusTimerProps) {
  const own = useRef<HTMLSpanElement>(null);
  const clock = clockRef ?? own;
  // The text is written here, not rendered, so that an owner can advance it by the second
  // without React owning (and later skipping) a text node that has moved on.
  const text = formatClock(seconds);
  useLayoutEffect(() => {
    if (clock.current) writeClock(clock.current, text);
  });
  return (
    <div className={cn('flex items-center', compact ? 'gap-2' : 'gap-4')}>
      <span
        role="timer"
        aria-label="Focus time"
        data-clock=""
        className={cn(
          'relative inline-block font-mono tabular-nums before:invisible before:content-[attr(data-shape)]',
          compact ? 'text-sm font-medium' : 'text-4xl font-light md:text-5xl',
          running ? 'text-foreground' : 'text-muted-foreground',
        )}
      >
        <span ref={clock} data-clock-digits="" className="absolute inset-0" />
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
