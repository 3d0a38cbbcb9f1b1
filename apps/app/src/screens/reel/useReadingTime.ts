import { useEffect, useState } from 'react';

/** Whether the card named by `cardKey` is still within its reading time of `delayMs`. */
export function useReadingTime(cardKey: string, delayMs: number, off: boolean): boolean {
  const [readKey, setReadKey] = useState<string | null>(null);
  useEffect(() => {
    if (off || delayMs <= 0) return;
    const timer = setTimeout(() => setReadKey(cardKey), delayMs);
    return () => clearTimeout(timer);
  }, [cardKey, delayMs, off]);
  return !off && delayMs > 0 && readKey !== cardKey;
}
