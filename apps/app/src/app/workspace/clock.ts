import { useEffect, useState } from 'react';

const BUCKET_MS = 30_000;
const TICK_MS = 1_000;

export const bucketOf = (date: Date): number => Math.floor(date.getTime() / BUCKET_MS);

/**
 * The provider's clock: it moves in 30-second steps (so screens that show ages and timers
 * re-render at that pace), and at once when the window comes back into view.
 */
export function useClock(): Date {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const tick = () =>
      setNow((previous) => {
        const current = new Date();
        return bucketOf(current) === bucketOf(previous) ? previous : current;
      });
    const refresh = () => setNow(new Date());
    const timer = setInterval(tick, TICK_MS);
    window.addEventListener('focus', refresh);
    document.addEventListener('visibilitychange', refresh);
    return () => {
      clearInterval(timer);
      window.removeEventListener('focus', refresh);
      document.removeEventListener('visibilitychange', refresh);
    };
  }, []);
  return now;
}
