import type { TimeWorkedEntry } from '@/domain';
import { cn } from '@/ui';
import { minutesText, sharePercent } from './figures';

/** Focus time per task, largest first, each bar measured against the largest. */
export function TimeWorkedList({ entries }: { entries: readonly TimeWorkedEntry[] }) {
  if (entries.length === 0) return null;
  const largest = entries[0]!.seconds;
  return (
    <section aria-labelledby="results-time-worked" className="flex flex-col gap-3">
      <h2 id="results-time-worked" className="text-lg font-semibold tracking-tight">
        Time worked
      </h2>
      <ul className="flex flex-col gap-3">
        {entries.map(({ task, seconds }) => (
          <li key={task.id} data-task={task.id} className="flex flex-col gap-1.5">
            <div className="flex items-baseline justify-between gap-4 text-sm">
              <span className={cn('min-w-0 truncate', task.completed && 'text-muted-foreground line-through')}>
                {task.title}
              </span>
              <span className="shrink-0 font-mono text-xs tabular-nums">{minutesText(seconds)}</span>
            </div>
            <div className="h-1 rounded-full bg-muted">
              <div
                data-share
                className="h-full rounded-full bg-primary"
                style={{ width: `${sharePercent(seconds, largest)}%` }}
              />
            </div>
          </li>
        ))}
      </ul>
    </section>
  );
}
