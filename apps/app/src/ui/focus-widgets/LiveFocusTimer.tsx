import { useEffect, useRef } from 'react';
import { passElapsedSeconds, type Pass } from '@/domain';
import { FocusTimer } from './FocusTimer';
import { formatClock } from './clock';

const TICK_MS = 1000;

/**
 * The focus timer of a pass, counting by the second while it runs and still while paused.
 * Each second only the clock's text is rewritten: no render of this or any other component, so
 * the tick costs one small repaint and nothing more.
 */
export function LiveFocusTimer({
  pass,
  compact,
  onToggle,
}: {
  pass: Pick<Pass, 'elapsedSeconds' | 'focusStartedAt'>;
  compact?: boolean;
  onToggle: () => void;
}) {
  const running = pass.focusStartedAt !== null;
  const clock = useRef<HTMLSpanElement>(null);
  const { elapsedSeconds, focusStartedAt } = pass;
  useEffect(() => {
    if (focusStartedAt === null) return;
    const tick = () => {
      const text = formatClock(passElapsedSeconds({ elapsedSeconds, focusStartedAt }, new Date().toISOString()));
      if (clock.current && clock.current.textContent !== text) clock.current.textContent = text;
    };
    tick();
    const timer = window.setInterval(tick, TICK_MS);
    return () => window.clearInterval(timer);
  }, [elapsedSeconds, focusStartedAt]);
  const seconds = passElapsedSeconds(pass, new Date().toISOString());
  return <FocusTimer seconds={seconds} running={running} compact={compact} onToggle={onToggle} clockRef={clock} />;
}
