import { useEffect, useRef } from 'react';
import { passElapsedSeconds, type Pass } from '@/domain';
import { FocusTimer, writeClock } from './FocusTimer';
import { formatClock } from './clock';

const TICK_MS = 1000;

/**
 * The focus timer of a pass, counting by the second while it runs and still while paused.
 * Each second only the clock's digits are rewritten: no render of this or any other component, and
 * no layout outside the digits (see writeClock), so the tick costs one small repaint and nothing more.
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
      if (clock.current) writeClock(clock.current, text);
    };
    tick();
    const timer = window.setInterval(tick, TICK_MS);
    return () => window.clearInterval(timer);
  }, [elapsedSeconds, focusStartedAt]);
  const seconds = passElapsedSeconds(pass, new Date().toISOString());
  return <FocusTimer seconds={seconds} running={running} compact={compact} onToggle={onToggle} clockRef={clock} />;
}
