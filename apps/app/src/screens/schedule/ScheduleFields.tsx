// The parts of the schedule editor's form, each named after what the user sees.
import type { ReactNode } from 'react';
import { CalendarDays, ChevronRight, Repeat } from 'lucide-react';
import type { ArrivalPosition, LocalDate, RepeatFrequency } from '@/domain';
import { Button, cn } from '@/ui';
import { shortDateLabel, type QuickPick } from './scheduleDates';

/** The calendar drawing the list screen and the coming-up screen share with the editor. */
export const CalendarIcon = CalendarDays;

function FieldCaption({ children }: { children: ReactNode }) {
  return <p className="font-mono text-[10px] tracking-[0.08em] text-muted-foreground uppercase">{children}</p>;
}

export function ScheduleTypeSwitch({
  repeating,
  onChange,
}: {
  repeating: boolean;
  onChange: (repeating: boolean) => void;
}) {
  const side = (active: boolean) =>
    cn(
      'flex h-9 flex-1 items-center justify-center gap-1.5 rounded-full text-sm font-medium transition-colors',
      active
        ? 'bg-background text-foreground shadow-sm dark:bg-input/30'
        : 'text-muted-foreground hover:text-foreground',
    );
  return (
    <div role="group" aria-label="Schedule type" className="flex gap-1 rounded-full bg-muted p-1">
      <button type="button" aria-pressed={!repeating} className={side(!repeating)} onClick={() => onChange(false)}>
        <CalendarIcon aria-hidden className="size-4" />
        Once
      </button>
      <button type="button" aria-pressed={repeating} className={side(repeating)} onClick={() => onChange(true)}>
        <Repeat aria-hidden className="size-4" />
        Repeats
      </button>
    </div>
  );
}

export function ArrivalPositionField({
  value,
  onChange,
}: {
  value: ArrivalPosition;
  onChange: (value: ArrivalPosition) => void;
}) {
  return (
    <div className="flex items-center justify-between gap-3">
      <span className="text-sm font-medium">Arrive at</span>
      <select
        aria-label="Arrival position"
        value={value}
        onChange={(event) => onChange(event.target.value as ArrivalPosition)}
        className="h-8 rounded-lg border border-input bg-transparent px-2.5 text-base outline-none focus-visible:border-ring focus-visible:ring-[3px] focus-visible:ring-ring md:text-sm dark:bg-input/30"
      >
        <option value="beginning">Beginning</option>
        <option value="end">End</option>
      </select>
    </div>
  );
}

const repeatUnits: readonly Exclude<RepeatFrequency, 'once'>[] = ['day', 'week', 'month', 'quarter', 'year'];

export function RepeatFields({
  intervalText,
  frequency,
  ruleLine,
  onInterval,
  onFrequency,
}: {
  intervalText: string;
  frequency: RepeatFrequency;
  ruleLine: string;
  onInterval: (text: string) => void;
  onFrequency: (frequency: RepeatFrequency) => void;
}) {
  return (
    <div className="grid gap-2">
      <div className="flex flex-wrap items-center gap-2">
        <span className="text-sm font-medium">Every</span>
        <input
          id="schedule-interval"
          type="number"
          inputMode="numeric"
          aria-label="Repeat interval"
          min={1}
          max={99}
          step={1}
          value={intervalText}
          onChange={(event) => onInterval(event.target.value)}
          className="h-8 w-16 rounded-lg border border-input bg-transparent px-2.5 text-base outline-none focus-visible:border-ring focus-visible:ring-[3px] focus-visible:ring-ring md:text-sm dark:bg-input/30"
        />
        <div role="group" aria-label="Repeat unit" className="flex flex-wrap gap-1">
          {repeatUnits.map((unit) => (
            <Button
              key={unit}
              type="button"
              size="sm"
              variant={frequency === unit ? 'default' : 'outline'}
              aria-pressed={frequency === unit}
              className="capitalize"
              onClick={() => onFrequency(unit)}
            >
              {unit}
            </Button>
          ))}
        </div>
      </div>
      <p className="font-mono text-[10px] tracking-[0.08em] text-muted-foreground uppercase">{ruleLine}</p>
    </div>
  );
}

export function QuickPickList({
  caption,
  picks,
  onPick,
}: {
  caption: string;
  picks: QuickPick[];
  onPick: (pick: QuickPick) => void;
}) {
  return (
    <div className="grid gap-1">
      <FieldCaption>{caption}</FieldCaption>
      <ul className="grid gap-1">
        {picks.map((pick) => (
          <li key={pick.label}>
            <button
              type="button"
              onClick={() => onPick(pick)}
              className="flex min-h-11 w-full items-center gap-3 rounded-lg px-2 text-left text-sm transition-colors hover:bg-muted focus-visible:ring-[3px] focus-visible:ring-ring focus-visible:outline-none"
            >
              <CalendarIcon aria-hidden className="size-4 shrink-0 text-muted-foreground" />
              <span className="flex-1 font-medium">{pick.label}</span>
              <span className="font-mono text-xs text-muted-foreground">{shortDateLabel(pick.date)}</span>
              <ChevronRight aria-hidden className="size-4 shrink-0 text-muted-foreground" />
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}

export function FirstLandsField({
  repeating,
  value,
  min,
  onChange,
}: {
  repeating: boolean;
  value: string;
  min: LocalDate;
  onChange: (value: string) => void;
}) {
  return (
    <div className="grid gap-1">
      <FieldCaption>{repeating ? 'First lands' : 'Pick a date'}</FieldCaption>
      <input
        type="date"
        aria-label="First lands"
        required
        min={min}
        max="9998-12-31"
        value={value}
        onChange={(event) => onChange(event.target.value)}
        className="h-10 w-full rounded-lg border border-input bg-transparent px-2.5 text-base outline-none focus-visible:border-ring focus-visible:ring-[3px] focus-visible:ring-ring md:text-sm dark:bg-input/30"
      />
    </div>
  );
}

export function ArrivalPreview({ dates }: { dates: LocalDate[] }) {
  return (
    <div className="grid gap-1">
      <FieldCaption>Lands at the selected position in your list on</FieldCaption>
      <ol className="grid grid-cols-5 gap-1">
        {dates.map((date, index) => (
          <li
            key={`${index}-${date}`}
            className={cn('font-mono text-[11px]', index === 0 ? 'text-primary' : 'text-muted-foreground')}
          >
            <time dateTime={date}>{shortDateLabel(date)}</time>
          </li>
        ))}
      </ol>
    </div>
  );
}
