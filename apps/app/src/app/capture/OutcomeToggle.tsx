import { useId, type ReactNode } from 'react';
import { CheckCircle2Icon, CircleIcon, ListEndIcon } from 'lucide-react';
import { cn } from '@/ui';
import { KeyHint } from '@/ui/focus-widgets';

export type FollowUpOutcome = 'done' | 'not-done';

export interface OutcomeToggleProps {
  outcome: FollowUpOutcome | null;
  onChange: (outcome: FollowUpOutcome) => void;
  disabled?: boolean;
  /** Shows the key caps and announces the keys. */
  shortcuts?: boolean;
}

interface Choice {
  value: FollowUpOutcome;
  label: string;
  line?: string;
  key: string;
  idle: ReactNode;
}

const choices: Choice[] = [
  { value: 'done', label: 'Done', key: 'D', idle: <CircleIcon aria-hidden="true" className="size-4" /> },
  {
    value: 'not-done',
    label: 'Not done yet',
    line: 'Back to the end of the list',
    key: 'C',
    idle: <ListEndIcon aria-hidden="true" className="size-4" />,
  },
];

/** "Is it finished?": the task stays crossed off either way; not done brings it back at the end. */
export function OutcomeToggle({ outcome, onChange, disabled = false, shortcuts = false }: OutcomeToggleProps) {
  const id = useId();
  return (
    <div role="group" aria-labelledby={`${id}-caption`} className="flex flex-col gap-2">
      <div className="flex flex-col gap-0.5">
        <p id={`${id}-caption`} className="font-mono text-[10px] tracking-[0.08em] text-muted-foreground uppercase">
          Is it finished?
        </p>
        <p className="text-xs text-muted-foreground">It’s crossed off either way. Making a start counts.</p>
      </div>
      <div className="grid grid-cols-2 gap-2">
        {choices.map((choice) => {
          const chosen = outcome === choice.value;
          return (
            <button
              key={choice.value}
              type="button"
              data-outcome={choice.value}
              aria-pressed={chosen}
              aria-labelledby={`${id}-${choice.value}`}
              aria-describedby={choice.line ? `${id}-${choice.value}-line` : undefined}
              aria-keyshortcuts={shortcuts ? choice.key : undefined}
              disabled={disabled}
              className={cn(
                'flex min-h-12 items-start gap-2 rounded-xl bg-background px-3 py-2.5 text-left text-sm transition-colors outline-none',
                'focus-visible:ring-[3px] focus-visible:ring-ring disabled:pointer-events-none disabled:opacity-50',
                chosen ? 'border-2 border-primary' : 'border border-border hover:bg-muted',
              )}
              onClick={() => onChange(choice.value)}
            >
              <span className={cn('mt-0.5 shrink-0', chosen ? 'text-primary' : 'text-muted-foreground')}>
                {chosen ? <CheckCircle2Icon aria-hidden="true" className="size-4" /> : choice.idle}
              </span>
              <span className="flex min-w-0 flex-1 flex-col gap-0.5">
                <span id={`${id}-${choice.value}`} className="font-medium">
                  {choice.label}
                </span>
                {choice.line && (
                  <span id={`${id}-${choice.value}-line`} className="text-xs text-muted-foreground">
                    {choice.line}
                  </span>
                )}
              </span>
              {shortcuts && <KeyHint className="mt-0.5">{choice.key}</KeyHint>}
            </button>
          );
        })}
      </div>
    </div>
  );
}
