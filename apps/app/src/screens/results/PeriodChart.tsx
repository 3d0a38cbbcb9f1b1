import type { PeriodStats, StatsPeriod } from '@/domain';
import { cn } from '@/ui';
import { barPercent, chartDescription, chartScale, columnDuration, periodPlural } from './figures';

/** Captions over the chart: the earlier periods on the left, the shown one on the right. */
export function ChartCaptions({ period }: { period: StatsPeriod }) {
  return (
    <div className="flex justify-between font-mono text-[10px] tracking-[0.08em] text-muted-foreground uppercase">
      <span>
        Previous <span>{periodPlural(period)}</span>
      </span>
      <span>This {period}</span>
    </div>
  );
}

function Bar({ value, scale, className }: { value: number; scale: number; className: string }) {
  return (
    <div className="flex h-full w-full max-w-6 flex-col items-center justify-end gap-1">
      <span data-bar-value className="font-mono text-[10px] tabular-nums">
        {value}
      </span>
      <div
        data-bar
        className={cn('w-full rounded-t-[4px]', className)}
        style={{ height: `${barPercent(value, scale)}%`, minHeight: '4px' }}
      />
    </div>
  );
}

/**
 * Eight columns, the last being the shown period: finished and worked-on bars scaled to the
 * largest of all, the period's label and its focus time underneath.
 */
export function PeriodChart({ history }: { history: readonly PeriodStats[] }) {
  const scale = chartScale(history);
  const last = history.length - 1;
  return (
    <div role="img" aria-label={chartDescription(history)} className="flex h-52 gap-1 md:h-72 md:gap-2">
      {history.map((entry, index) => {
        const current = index === last;
        return (
          <div
            key={entry.start}
            data-column={entry.start}
            className={cn('flex min-w-0 flex-1 flex-col', current ? 'text-primary' : 'text-muted-foreground')}
          >
            <div className="flex min-h-0 flex-1 items-end justify-center gap-1">
              <Bar value={entry.finished} scale={scale} className={current ? 'bg-primary' : 'bg-muted-foreground'} />
              <Bar
                value={entry.workedOn}
                scale={scale}
                className={current ? 'bg-primary/35' : 'bg-muted-foreground/35'}
              />
            </div>
            <span className="mt-2 truncate text-center font-mono text-[10px]">{entry.label}</span>
            <span className="h-4 text-center font-mono text-[10px]">{columnDuration(entry.focusSeconds)}</span>
          </div>
        );
      })}
    </div>
  );
}
