import { useState } from 'react';
import { Link } from '@tanstack/react-router';
import { ArrowLeft, ChevronRight, ListEnd } from 'lucide-react';
import { MonoCaption } from '@/app/PageHeader';
import { useWorkspace } from '@/app/workspace';
import { isValidDate, localDate, ruleText, type Schedule } from '@/domain';
import { Button, buttonVariants, cn } from '@/ui';
import { CalendarIcon, ScheduleEditor, comingUpSchedules, shortDateLabel, type ComingUpEntry } from './schedule';

/** Which editor is open: one for a schedule as it was when its row was tapped, or one for a new schedule. */
type OpenEditor = { schedule: Schedule } | { schedule: undefined };

function GroupHeading({ children, first }: { children: string; first: boolean }) {
  return (
    <h2
      className={cn(
        'mb-1 border-b pb-2 font-mono text-[10px] tracking-[0.08em] text-muted-foreground uppercase',
        first ? 'mt-0' : 'mt-6',
      )}
    >
      {children}
    </h2>
  );
}

function ScheduleRow({ entry, onOpen }: { entry: ComingUpEntry; onOpen: () => void }) {
  const { schedule, arrival } = entry;
  const rule = isValidDate(schedule.rule?.firstDate) ? ruleText(schedule.rule) : '';
  const valid = isValidDate(arrival);
  return (
    <button
      type="button"
      onClick={onOpen}
      className="flex min-h-20 w-full items-center gap-4 rounded-xl px-3 py-3 text-left transition-colors hover:bg-muted focus-visible:ring-[3px] focus-visible:ring-ring focus-visible:outline-none"
    >
      <time dateTime={arrival} className="flex w-10 shrink-0 flex-col items-center">
        <span className="font-mono text-[10px] tracking-[0.08em] text-muted-foreground uppercase">
          {valid ? shortDateLabel(arrival).slice(0, 3) : ''}
        </span>
        <span className="text-[20px] leading-tight font-semibold">{valid ? Number(arrival.slice(8, 10)) : ''}</span>
      </time>
      <span className="min-w-0 flex-1">
        <span className="block break-words">{schedule.title}</span>
        <span className="mt-1 block font-mono text-[9px] tracking-[0.08em] text-muted-foreground uppercase">
          {rule}
          {schedule.heldTask && ' · moved from the list'}
        </span>
      </span>
      <span
        aria-hidden
        className="flex size-9 shrink-0 items-center justify-center rounded-full border border-border text-muted-foreground"
      >
        <ListEnd className="size-4" />
      </span>
    </button>
  );
}

export function ComingUpPage() {
  const { workspace, now } = useWorkspace();
  const [editor, setEditor] = useState<OpenEditor | null>(null);
  const today = localDate(now, workspace.timezone);
  const entries = comingUpSchedules(workspace, today);
  const repeating = entries.filter((entry) => entry.schedule.rule?.frequency !== 'once').length;

  return (
    <section data-page="ComingUpPage" className="mx-auto w-full max-w-[900px] px-5 pt-8 md:px-10">
      <Link
        to="/list"
        className={cn(buttonVariants({ variant: 'ghost', size: 'sm' }), '-ml-2.5 text-muted-foreground')}
      >
        <ArrowLeft aria-hidden />
        This week’s list
      </Link>
      <MonoCaption className="mt-4">
        {entries.length} scheduled · {repeating} repeat
      </MonoCaption>
      <h1 className="mt-2 text-[28px] leading-none font-semibold tracking-[-0.055em] md:text-[32px]">Scheduled</h1>

      {entries.length === 0 ? (
        <p className="mt-6 text-sm text-muted-foreground">
          Nothing scheduled yet. Schedule a task or make it repeat, for example rent, bills, or a monthly review.
        </p>
      ) : (
        <ul className="mt-6">
          {entries.map((entry, index) => (
            <li key={entry.schedule.id}>
              {entry.firstOfGroup && <GroupHeading first={index === 0}>{entry.group}</GroupHeading>}
              <ScheduleRow entry={entry} onOpen={() => setEditor({ schedule: entry.schedule })} />
            </li>
          ))}
        </ul>
      )}

      <p className="mt-6 text-sm text-muted-foreground">
        Each one lands at its chosen position in the list that morning. Tap a row to change its date or rule, or add it
        now.
      </p>
      <Button
        type="button"
        variant="secondary"
        className="mt-4 h-12 w-full justify-start"
        onClick={() => setEditor({ schedule: undefined })}
      >
        <CalendarIcon aria-hidden />
        <span className="flex-1 text-left">Add for later…</span>
        <ChevronRight aria-hidden />
      </Button>

      {editor && (
        <ScheduleEditor key={editor.schedule?.id ?? 'new'} schedule={editor.schedule} onClose={() => setEditor(null)} />
      )}
    </section>
  );
}
