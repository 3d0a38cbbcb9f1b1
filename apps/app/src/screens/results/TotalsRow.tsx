import type { PeriodTotals } from '@/domain';
import { cn } from '@/ui';
import { minutesText } from './figures';

interface Item {
  value: string;
  title: string;
  help: string;
  swatch?: string;
}

/** Finished, worked on and time worked of the shown period. */
export function TotalsRow({ totals }: { totals: PeriodTotals }) {
  const items: Item[] = [
    {
      value: String(totals.finished),
      title: 'Finished',
      help: 'Crossed off, nothing to continue',
      swatch: 'bg-primary',
    },
    {
      value: String(totals.workedOn),
      title: 'Worked on',
      help: 'Crossed off with “continue” added',
      swatch: 'bg-primary/35',
    },
    { value: minutesText(totals.focusSeconds), title: 'Time worked', help: 'Timed in focus' },
  ];
  return (
    <dl className="grid grid-cols-2 gap-x-6 gap-y-5 border-y border-border py-5 md:grid-cols-3">
      {/* The number reads first on screen; in the markup the title leads, as a description list needs. */}
      {items.map((item) => (
        <div key={item.title} className="flex flex-col gap-1">
          <dt className="order-2 flex items-center gap-2 text-sm font-medium">
            {item.swatch && <span aria-hidden className={cn('size-2.5 rounded-[3px]', item.swatch)} />}
            {item.title}
          </dt>
          <dd className="order-1 text-2xl font-semibold tabular-nums">{item.value}</dd>
          <dd className="order-3 text-xs text-muted-foreground">{item.help}</dd>
        </div>
      ))}
    </dl>
  );
}
