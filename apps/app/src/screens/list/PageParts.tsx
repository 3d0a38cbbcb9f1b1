import { ArrowRight, Circle, Eye, EyeOff } from 'lucide-react';
import { MonoCaption } from '@/app/PageHeader';
import { Button } from '@/ui';

export function CrossedOffToggle({ shown, onToggle }: { shown: boolean; onToggle: () => void }) {
  const description = shown
    ? 'Hide crossed-off tasks from this list. Your tasks are kept and can be shown again.'
    : 'Show crossed-off tasks alongside your open tasks.';
  return (
    <Button
      variant="ghost"
      size="sm"
      aria-pressed={shown}
      title={description}
      aria-description={description}
      onClick={onToggle}
    >
      {shown ? <EyeOff aria-hidden="true" /> : <Eye aria-hidden="true" />}
      {shown ? 'Hide crossed off' : 'Show crossed off'}
    </Button>
  );
}

const START_TEXT_ID = 'list-start-text';

export function StartBanner({ open, disabled, onStart }: { open: number; disabled: boolean; onStart: () => void }) {
  return (
    <section className="mx-5 mb-6 flex flex-wrap items-center justify-between gap-3 rounded-2xl border p-4 md:mx-10">
      <div>
        <MonoCaption>{open > 0 ? `${open} open · one at a time` : 'Nothing open yet'}</MonoCaption>
        <p id={START_TEXT_ID} className="mt-1 text-sm">
          Choose a task, then focus on it.
        </p>
      </div>
      <Button disabled={disabled || open === 0} aria-describedby={START_TEXT_ID} onClick={onStart}>
        Start working
        <ArrowRight aria-hidden="true" />
      </Button>
    </section>
  );
}

/** The onboarding paragraph for the current list and focus policy. */
export function pickingOnboardingText(hasOpen: boolean, requireFirst: boolean, fromBeginning: boolean): string {
  const which = fromBeginning ? 'first' : 'last';
  if (hasOpen && requireFirst) {
    return `Select Start working to see your starting point. Select Compare next task to begin comparing. Your stack stays above the card: choose Pick it when the highlighted task draws you more, or Not now to move on. Then focus on your ${which} pick, one task at a time.`;
  }
  if (hasOpen) {
    return `Select Start working to choose each task. Choose Pick it when you want to do it, or Not now to move on. You can skip every task. Then focus on your ${which} pick, one task at a time.`;
  }
  if (requireFirst) {
    return 'Add your first task below, then select Start working. With one task, you’ll go straight into focus. With more, you’ll walk through the list and choose what draws you most.';
  }
  return 'Add your first task below, then select Start working to choose whether to pick it or move on.';
}

export function PickingOnboarding({ text }: { text: string }) {
  return (
    <section aria-label="Picking onboarding" className="mx-5 mb-6 rounded-2xl border border-dashed p-4 md:mx-10">
      <MonoCaption>Next step · Pick your first task</MonoCaption>
      <h2 className="mt-2 text-lg font-semibold">Your list is ready. Choose where to begin.</h2>
      <p className="mt-1 text-sm text-muted-foreground">{text}</p>
    </section>
  );
}

export function EmptyList() {
  return (
    <div className="flex flex-col items-center gap-2 py-10 text-center">
      <Circle aria-hidden="true" className="size-6 text-muted-foreground" />
      <h2 className="text-lg font-semibold">A little space to begin.</h2>
      <p className="text-sm text-muted-foreground">Add what’s on your mind. Start with one task.</p>
    </div>
  );
}
