import {
  memo,
  useCallback,
  useEffect,
  useId,
  useRef,
  useState,
  type FormEvent,
  type KeyboardEvent,
  type ReactNode,
} from 'react';
import { CornerDownRightIcon, PlusIcon, XIcon } from 'lucide-react';
import type { ListRow, WorkspaceDocument } from '@/domain';
import { useWorkspace, useWorkspaceBusy } from '@/app/workspace';
import {
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogTitle,
  Input,
  NARROW_QUERY,
  cn,
  useMediaQuery,
} from '@/ui';
import { CrossedText } from '@/ui/focus-widgets';
import { followUpSaveFailedMessage, offersOutcome, planSave, refuseDraft } from './followUpModel';
import { useKeyboardAreaVars } from './keyboardArea';
import { OutcomeToggle, type FollowUpOutcome } from './OutcomeToggle';
import { limitCodePoints } from '@/ui/textLimit';

export interface ListFollowUpsProps {
  /** A crossed-off task, or the trail row of one of its earlier attempts. */
  task: ListRow;
  onClose: () => void;
  onSaved: (document: WorkspaceDocument) => void;
  hidden?: boolean;
}

// Typing a letter into these must never choose an outcome.
const TEXT_TARGETS = 'input, textarea, [contenteditable]:not([contenteditable="false"])';

const composing = (event: KeyboardEvent) => event.nativeEvent.isComposing || event.nativeEvent.keyCode === 229;

function isTextTarget(target: EventTarget): boolean {
  if (!(target instanceof Element)) return false;
  return target.closest(TEXT_TARGETS) !== null || (target instanceof HTMLElement && target.isContentEditable);
}

/** The follow-ups of a crossed-off task: is it finished, and what comes next because of it. */
export function ListFollowUps({ task, onClose, onSaved, hidden = false }: ListFollowUpsProps) {
  const { run } = useWorkspace();
  const busy = useWorkspaceBusy();
  const narrow = useMediaQuery(NARROW_QUERY);
  const captionId = useId();
  const offered = offersOutcome(task);

  const [input, setInput] = useState('');
  const [drafts, setDrafts] = useState<string[]>([]);
  const [outcome, setOutcome] = useState<FollowUpOutcome | null>(null);
  const [continuation, setContinuation] = useState(task.title);
  const [message, setMessage] = useState('');
  const saving = useRef(false);
  const inputRef = useRef<HTMLInputElement>(null);
  const [sheet, setSheet] = useState<HTMLElement | null>(null);

  useKeyboardAreaVars(sheet, narrow && !hidden, { inset: '--follow-up-bottom', height: '--follow-up-height' });

  // The inline section hands the focus to the new follow-up whenever it is shown.
  useEffect(() => {
    if (!narrow && !hidden) inputRef.current?.focus();
  }, [narrow, hidden]);

  // Drafts live in the editor, so other work in progress does not stop one; its own save does,
  // since that has taken the drafts already.
  const addDraft = () => {
    if (saving.current) return;
    const text = input.trim();
    if (text === '') return;
    const refusal = refuseDraft(drafts.length, outcome);
    if (refusal) {
      setMessage(refusal);
      return;
    }
    setDrafts([...drafts, text]);
    setInput('');
    setMessage('');
    inputRef.current?.focus();
  };

  const removeDraft = useCallback((at: number) => setDrafts((list) => list.filter((_, index) => index !== at)), []);

  const choose = (next: FollowUpOutcome) => {
    setOutcome(next);
    setMessage('');
  };

  const save = async () => {
    if (busy || saving.current) return;
    const plan = planSave(task, { drafts, input, outcome: offered ? outcome : null, continuation });
    if (plan.kind === 'close') {
      onClose();
      return;
    }
    if (plan.kind === 'message') {
      setMessage(plan.message);
      return;
    }
    saving.current = true;
    setMessage('');
    try {
      const document = await run(plan.action);
      if (document) onSaved(document);
      else setMessage(followUpSaveFailedMessage);
    } catch {
      setMessage(followUpSaveFailedMessage);
    } finally {
      saving.current = false;
    }
  };

  const close = () => {
    if (!saving.current) onClose();
  };

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    void save();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLFormElement>) => {
    if (event.key === 'Escape') {
      // The sheet's own dialog closes on Escape; inline, the key ends here.
      if (narrow) return;
      event.preventDefault();
      event.stopPropagation();
      close();
      return;
    }
    if (!offered || busy || event.repeat || composing(event)) return;
    if (event.metaKey || event.ctrlKey || event.altKey || isTextTarget(event.target)) return;
    const key = event.key.toLowerCase();
    if (key !== 'd' && key !== 'c') return;
    event.preventDefault();
    choose(key === 'd' ? 'done' : 'not-done');
  };

  const onInputKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter') return;
    // Enter never submits from here: it adds the draft, or finishes a composition.
    event.preventDefault();
    if (!composing(event)) addDraft();
  };

  const saveLabel = busy ? 'Saving…' : 'Save';

  const crossedTitle = (
    <h3 className="flex items-start gap-2.5 text-[22px] leading-tight font-medium text-muted-foreground">
      <span aria-hidden="true" className="mt-2.5 size-2 shrink-0 rounded-full bg-muted-foreground/50" />
      <span className="min-w-0 break-words">
        <CrossedText progress={100}>{task.title}</CrossedText>
      </span>
    </h3>
  );

  const body: ReactNode = (
    <>
      {offered && <OutcomeToggle outcome={outcome} onChange={choose} disabled={busy} shortcuts={!narrow} />}
      {offered && outcome === 'not-done' && (
        <Input
          type="text"
          aria-label="Continuation task title"
          value={continuation}
          className="h-10 rounded-xl px-3"
          onChange={(event) => setContinuation(limitCodePoints(event.currentTarget.value))}
        />
      )}
      <p className="text-xs text-muted-foreground">
        Anything new because of this task? e.g. Rented a flat → Update my address at the bank
      </p>
      <DraftList drafts={drafts} busy={busy} onRemove={removeDraft} />
      <div className="flex items-center gap-2">
        <Input
          ref={inputRef}
          type="text"
          aria-label="New follow-up"
          placeholder="Add a follow-up…"
          value={input}
          className="h-10 rounded-xl px-3"
          onChange={(event) => setInput(limitCodePoints(event.currentTarget.value))}
          onKeyDown={onInputKey}
        />
        <Button
          type="button"
          variant="outline"
          size="icon"
          aria-label="Add follow-up draft"
          disabled={input.trim() === ''}
          onClick={addDraft}
        >
          <PlusIcon aria-hidden="true" />
        </Button>
      </div>
      {message && (
        <p role="alert" className="text-sm text-destructive">
          {message}
        </p>
      )}
    </>
  );

  if (narrow) {
    return (
      <Dialog open={!hidden} onOpenChange={(open) => !open && close()}>
        <DialogContent
          ref={setSheet}
          positioning="custom"
          showCloseButton={false}
          data-follow-up-sheet=""
          className={cn(
            'inset-x-0 bottom-[var(--follow-up-bottom,0px)] max-h-[calc(var(--follow-up-height,100dvh)-16px)] max-w-none overflow-y-auto sm:max-w-none',
            'rounded-t-[20px] rounded-b-none pb-[max(16px,env(safe-area-inset-bottom))] data-[state=open]:animate-sheet-enter',
          )}
          onOpenAutoFocus={(event) => {
            event.preventDefault();
            inputRef.current?.focus();
          }}
        >
          <form
            aria-label="List follow-ups"
            tabIndex={-1}
            className="flex flex-col gap-4 outline-none"
            onSubmit={onSubmit}
            onKeyDown={onKeyDown}
          >
            <div aria-hidden="true" className="mx-auto h-[5px] w-9 rounded-full bg-muted-foreground/30" />
            <div className="flex items-center justify-between gap-3">
              <DialogTitle className="text-base font-semibold">Follow-ups</DialogTitle>
              <Button type="submit" variant="link" size="sm" disabled={busy} className="px-0">
                {saveLabel}
              </Button>
            </div>
            <DialogDescription className="sr-only">
              Choose whether the task is finished, then add any follow-ups. Save keeps your choice and drafts.
            </DialogDescription>
            {crossedTitle}
            {body}
          </form>
        </DialogContent>
      </Dialog>
    );
  }

  return (
    <section
      aria-labelledby={captionId}
      hidden={hidden}
      data-follow-ups=""
      className="rounded-2xl border border-primary bg-background p-4"
    >
      <form
        aria-label="List follow-ups"
        tabIndex={-1}
        className="flex flex-col gap-4 outline-none"
        onSubmit={onSubmit}
        onKeyDown={onKeyDown}
      >
        {crossedTitle}
        <p id={captionId} className="font-mono text-[10px] tracking-[0.08em] text-muted-foreground uppercase">
          Follow-ups
        </p>
        {body}
        <div className="flex items-center justify-end gap-2 border-t border-border pt-3">
          <span aria-hidden="true" className="mr-auto font-mono text-[11px] text-muted-foreground">
            ↵ Add
          </span>
          <Button type="button" variant="ghost" size="sm" disabled={busy} onClick={close}>
            Esc · Close
          </Button>
          <Button type="submit" size="sm" disabled={busy}>
            {saveLabel}
          </Button>
        </div>
      </form>
    </section>
  );
}

interface DraftListProps {
  drafts: string[];
  busy: boolean;
  onRemove: (index: number) => void;
}

// Kept apart so typing in the new follow-up does not redraw a long list of drafts.
const DraftList = memo(function DraftList({ drafts, busy, onRemove }: DraftListProps) {
  if (drafts.length === 0) return null;
  return (
    <ul aria-label="Follow-up drafts" className="flex flex-col gap-1">
      {drafts.map((draft, index) => (
        <li key={index} className="flex items-center gap-2 rounded-lg bg-muted/50 py-1 pr-1 pl-2 text-sm">
          <CornerDownRightIcon aria-hidden="true" className="size-4 shrink-0 text-muted-foreground" />
          <span className="min-w-0 flex-1 break-words">{draft}</span>
          <Button
            type="button"
            variant="ghost"
            size="icon-xs"
            aria-label={`Remove draft: ${draft}`}
            disabled={busy}
            onClick={() => onRemove(index)}
          >
            <XIcon aria-hidden="true" />
          </Button>
        </li>
      ))}
    </ul>
  );
});
