import { useRef } from 'react';
import { Plus } from 'lucide-react';
import type { TaskDraft } from '@/domain';
import { Button, useLandingFocus } from '@/ui';
import { MonoCaption } from '@/app/PageHeader';
import { emptyDraft, TaskListEditor } from '@/app/capture';
import { FinishedChoice } from '@/ui/focus-widgets';

export interface FollowUpsFormProps {
  keeping: boolean;
  busy: boolean;
  drafts: TaskDraft[];
  continueTitle: string;
  comesBack: string;
  onDrafts: (drafts: TaskDraft[]) => void;
  onContinueTitle: (title: string) => void;
  onDiscard: () => void;
  onAnswer: (more: boolean) => void;
}

/** After a crossing: follow-ups to add and "Is it finished?". */
export function FollowUpsForm(props: FollowUpsFormProps) {
  const { keeping, busy, drafts, continueTitle, comesBack, onDrafts, onContinueTitle, onDiscard, onAnswer } = props;
  // Crossing off takes the slider away; the user goes on here.
  const heading = useRef<HTMLHeadingElement>(null);
  useLandingFocus(heading);
  return (
    <form
      aria-label="Follow-ups"
      className="mx-auto flex w-full max-w-[560px] flex-col gap-4"
      onSubmit={(event) => event.preventDefault()}
    >
      {keeping && (
        <div role="status" className="flex flex-col gap-2 rounded-xl border border-border p-4 text-sm">
          <p>
            Focus changed on another device. Your draft is still here; answering will add it without changing the shared
            session.
          </p>
          <Button type="button" variant="ghost" className="self-start" onClick={onDiscard}>
            Discard draft and view current task
          </Button>
        </div>
      )}
      <div>
        <MonoCaption heading ref={heading}>
          Follow-ups
        </MonoCaption>
        <p className="text-sm text-muted-foreground">
          Anything new because of this task? e.g. Rented a flat → Update my address at the bank
        </p>
      </div>
      {drafts.length > 0 ? (
        <TaskListEditor label="Follow-up tasks" values={drafts} onChange={onDrafts} disabled={busy} autoFocus />
      ) : (
        <Button
          type="button"
          variant="ghost"
          className="self-start"
          disabled={busy}
          onClick={() => onDrafts([{ ...emptyDraft }])}
        >
          <Plus aria-hidden />
          Add a follow-up…
        </Button>
      )}
      <FinishedChoice
        title={continueTitle}
        comesBack={comesBack}
        disabled={busy}
        onTitleChange={onContinueTitle}
        onDone={() => onAnswer(false)}
        onMore={() => onAnswer(true)}
      />
    </form>
  );
}
