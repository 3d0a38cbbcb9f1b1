import { ChevronLeftIcon, ChevronRightIcon } from 'lucide-react';
import type { PeriodTotals, StatsPeriod } from '@/domain';
import { MonoCaption } from '@/app/PageHeader';
import { Button, Segmented, SegmentedItem } from '@/ui';
import { PERIODS, periodTitle, rangeCaption } from './figures';

export interface PeriodBarProps {
  period: StatsPeriod;
  totals: Pick<PeriodTotals, 'start' | 'end'>;
  /** Whether the period before and after can be shown. */
  canShift: { previous: boolean; next: boolean };
  onPeriod: (period: StatsPeriod) => void;
  onShift: (by: -1 | 1) => void;
}

const isPeriod = (value: string): value is StatsPeriod => (PERIODS as readonly string[]).includes(value);

/** The period switch, and the shown range with the steps to the periods either side. */
export function PeriodBar({ period, totals, canShift, onPeriod, onShift }: PeriodBarProps) {
  return (
    <div className="flex flex-wrap items-center justify-between gap-3 px-5 md:px-10 xl:px-12">
      <Segmented aria-label="Period" value={period} onValueChange={(value) => isPeriod(value) && onPeriod(value)}>
        {PERIODS.map((value) => (
          <SegmentedItem key={value} value={value} className="px-3">
            {periodTitle(value)}
          </SegmentedItem>
        ))}
      </Segmented>
      <div className="flex items-center gap-1">
        <Button
          variant="ghost"
          size="icon-sm"
          aria-label="Previous period"
          disabled={!canShift.previous}
          onClick={() => onShift(-1)}
        >
          <ChevronLeftIcon />
        </Button>
        <MonoCaption className="tabular-nums">{rangeCaption(totals)}</MonoCaption>
        <Button
          variant="ghost"
          size="icon-sm"
          aria-label="Next period"
          disabled={!canShift.next}
          onClick={() => onShift(1)}
        >
          <ChevronRightIcon />
        </Button>
      </div>
    </div>
  );
}
