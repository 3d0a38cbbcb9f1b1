import type { PeriodTotals } from '@/domain';
import { MonoCaption } from '@/app/PageHeader';
import { newBestBadge, scoreSentence } from './figures';

/** The period's score in large type, with how it compares to the period before. */
export function ScoreSummary({ totals }: { totals: PeriodTotals }) {
  const { total, previousTotal, period, newBest } = totals;
  return (
    <section aria-label="Score" className="flex flex-wrap items-end gap-x-8 gap-y-3">
      <div>
        <MonoCaption>Tasks finished or worked on</MonoCaption>
        <p
          data-score
          className="text-[100px] leading-none font-semibold tracking-[-0.06em] tabular-nums md:text-[144px]"
        >
          {total}
        </p>
      </div>
      <div className="flex max-w-sm flex-col items-start gap-2 pb-3">
        {newBest && (
          <span className="rounded-full bg-primary px-2.5 py-1 font-mono text-[10px] tracking-[0.08em] text-primary-foreground">
            {newBestBadge(total, previousTotal)}
          </span>
        )}
        <p className="text-sm text-muted-foreground">{scoreSentence(total, previousTotal, period)}</p>
      </div>
    </section>
  );
}
