import { useMemo, useState } from 'react';
import { useNavigate } from '@tanstack/react-router';
import { ArrowRightIcon } from 'lucide-react';
import { crossedOffEvents, periodTotals, shiftPeriod, timeWorkedPerTask, type StatsPeriod } from '@/domain';
import { PageHeader } from '@/app/PageHeader';
import { isResultsDate, useResultsSearch } from '@/app/resultsSearch';
import { useWorkspace } from '@/app/workspace';
import { Button } from '@/ui';
import { CaptureDialog, ListFollowUps } from '@/app/capture';
import { CrossedOffList } from './results/CrossedOffList';
import { referenceDate } from './results/figures';
import { NextWeekPanel } from './results/NextWeekPanel';
import { PeriodBar } from './results/PeriodBar';
import { ChartCaptions, PeriodChart } from './results/PeriodChart';
import { ScoreSummary } from './results/ScoreSummary';
import { TimeWorkedList } from './results/TimeWorkedList';
import { TotalsRow } from './results/TotalsRow';

/**
 * The score of a week, month or quarter against the periods before it, where the time went,
 * what was crossed off, and next week's list. The shown period lives in the address.
 */
export function ResultsPage() {
  const { workspace, now } = useWorkspace();
  const search = useResultsSearch();
  const navigate = useNavigate();
  const [captureOpen, setCaptureOpen] = useState(false);
  const [followUpsTaskId, setFollowUpsTaskId] = useState<string | null>(null);

  const { period } = search;
  const date = referenceDate(search.date, now, workspace.timezone);
  const nowText = now.toISOString();
  const figures = useMemo(
    () => ({
      totals: periodTotals(workspace, period, date, nowText),
      timeWorked: timeWorkedPerTask(workspace, period, date, nowText),
      crossedOff: crossedOffEvents(workspace, period, date),
    }),
    [workspace, period, date, nowText],
  );
  const { totals } = figures;
  const followUpsTask = followUpsTaskId === null ? undefined : workspace.tasks.find((t) => t.id === followUpsTaskId);

  const showPeriod = (next: StatsPeriod) =>
    void navigate({
      to: '/results',
      search: search.date === undefined ? { period: next } : { period: next, date: search.date },
    });
  const stepTo = (by: -1 | 1) => {
    const target = shiftPeriod(totals.start, period, by);
    // The address only takes years 1000 to 9999; a step past them would fall back to today.
    return isResultsDate(target) ? target : undefined;
  };
  const steps = { previous: stepTo(-1), next: stepTo(1) };
  const shift = (by: -1 | 1) => {
    const target = by < 0 ? steps.previous : steps.next;
    if (target !== undefined) void navigate({ to: '/results', search: { period, date: target } });
  };
  const closeFollowUps = () => setFollowUpsTaskId(null);

  return (
    <div data-page="ResultsPage" className="flex flex-col gap-6">
      <PageHeader title="Results">
        <Button variant="outline" className="hidden md:inline-flex" onClick={() => setCaptureOpen(true)}>
          Plan next week
          <ArrowRightIcon data-icon="inline-end" />
        </Button>
      </PageHeader>
      <PeriodBar
        period={period}
        totals={totals}
        canShift={{ previous: steps.previous !== undefined, next: steps.next !== undefined }}
        onPeriod={showPeriod}
        onShift={shift}
      />
      <div className="grid gap-10 px-5 md:px-10 xl:grid-cols-[minmax(0,1.65fr)_minmax(290px,1fr)] xl:px-12">
        <div data-results-main className="flex min-w-0 flex-col gap-8">
          <ScoreSummary totals={totals} />
          <div className="flex flex-col gap-3">
            <ChartCaptions period={period} />
            <PeriodChart history={totals.history} />
          </div>
          <TotalsRow totals={totals} />
          <TimeWorkedList entries={figures.timeWorked} />
          <CrossedOffList entries={figures.crossedOff} zone={workspace.timezone} onFollowUps={setFollowUpsTaskId} />
          {followUpsTask && (
            <ListFollowUps
              key={followUpsTask.id}
              task={followUpsTask}
              onClose={closeFollowUps}
              onSaved={closeFollowUps}
            />
          )}
        </div>
        <NextWeekPanel tasks={workspace.tasks} onAdd={() => setCaptureOpen(true)} />
      </div>
      <CaptureDialog open={captureOpen} onOpenChange={setCaptureOpen} />
    </div>
  );
}
