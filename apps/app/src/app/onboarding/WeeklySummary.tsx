import { useMemo } from 'react';
import { ClockIcon } from 'lucide-react';
import { formatMinutes, localDate, periodTotals } from '@/domain';
import { MarkTick } from '@/ui/focus-widgets/CrossMarks';
import { useWorkspace } from '../workspace';
import { MonoCaption as Caption } from '../PageHeader';

const FINISHED_TICK = 'bg-primary';
const WORKED_ON_TICK = 'bg-primary/35';

function LegendItem({ tick, count, label }: { tick: string; count: number; label: string }) {
  return (
    <span className="flex items-center gap-1.5">
      <MarkTick className={tick} />
      <span className="font-mono font-bold">{count}</span>
      <span className="text-muted-foreground">{label}</span>
    </span>
  );
}

/** This week's crossings-off and focus time, at the foot of the side bar. */
export function WeeklySummary() {
  const { workspace, now } = useWorkspace();
  const totals = useMemo(
    () => periodTotals(workspace, 'week', localDate(now, workspace.timezone), now.toISOString()),
    [workspace, now],
  );
  const minutes = Math.round(totals.focusSeconds / 60);
  return (
    <section data-weekly-summary className="flex flex-col gap-2.5 rounded-xl border border-border p-3 text-xs">
      <div className="flex items-center justify-between gap-2">
        <Caption>This week</Caption>
        {minutes > 0 && (
          <span className="flex items-center gap-1 font-mono text-muted-foreground">
            <ClockIcon aria-hidden className="size-3" />
            <span className="sr-only">Time worked</span>
            {formatMinutes(minutes)}
          </span>
        )}
      </div>
      {totals.total > 0 && (
        <div data-ticks className="flex flex-wrap gap-[3px]">
          {Array.from({ length: totals.finished }, (_, i) => (
            <MarkTick key={`f${i}`} className={FINISHED_TICK} />
          ))}
          {Array.from({ length: totals.workedOn }, (_, i) => (
            <MarkTick key={`w${i}`} className={WORKED_ON_TICK} />
          ))}
        </div>
      )}
      <div className="flex flex-wrap gap-x-3 gap-y-1">
        <LegendItem tick={FINISHED_TICK} count={totals.finished} label="Finished" />
        <LegendItem tick={WORKED_ON_TICK} count={totals.workedOn} label="Worked on" />
      </div>
    </section>
  );
}
