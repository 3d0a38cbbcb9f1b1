const pad = (n: number) => String(n).padStart(2, '0');

/** "mm:ss", or "h:mm:ss" from an hour on (hours not padded). */
export function formatClock(seconds: number): string {
  const s = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  const hours = Math.floor(s / 3600);
  const minutes = Math.floor(s / 60) % 60;
  const clock = `${pad(minutes)}:${pad(s % 60)}`;
  return hours > 0 ? `${hours}:${clock}` : clock;
}
