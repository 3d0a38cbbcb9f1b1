import { useEffect, useState } from 'react';
import { passElapsedSeconds, type Pass } from '@/domain';
import { FocusTimer } from './FocusTimer';

const TICK_MS = 1000;

/** The focus timer of a pass, counting by the second while it runs and still while paused. */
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
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!running) return;
    setNow(Date.now());
    const timer = window.setInterval(() => setNow(Date.now()), TICK_MS);
    return () => window.clearInterval(timer);
  }, [running]);
  const seconds = passElapsedSeconds(pass, new Date(now).toISOString());
  return <FocusTimer seconds={seconds} running={running} compact={compact} onToggle={onToggle} />;
}
