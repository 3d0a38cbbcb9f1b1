import { useEffect, useRef, useState, type FormEvent, type KeyboardEvent, type RefObject } from 'react';
import { Link } from '@tanstack/react-router';
import { ArrowUp, NotebookPen, Plus } from 'lucide-react';
import type { WorkspaceDocument } from '@/domain';
import { useWorkspace } from '@/app/workspace';
import { takeTypedBeforeStart } from '@/app/firstFrame';
import { Button, buttonVariants, cn, UnsentNotices, useSubmitQueue } from '@/ui';
import { LazyNoteEditor, useNoteTypeAhead, type NoteEditorHandle } from '@/ui/note';
import { CalendarIcon } from '@/screens/schedule';
import { limitCodePoints } from '@/ui/textLimit';

export const TITLE_LIMIT = 500;

export function addedToPassText(count: number): string {
  return count === 1 ? `${count} task added to this pass` : `${count} tasks added to this pass`;
}

export interface ComposerProps {
  text: string;
  onText: (text: string) => void;
  composing: boolean;
  onComposing: (composing: boolean) => void;
  choosing: boolean;
  passLive: boolean;
  narrow: boolean;
  addedToPass: number;
  /** Called with the document a successful capture answered, before the composer clears. */
  onCaptured: (document: WorkspaceDocument) => void;
  onAddLater: () => void;
  inputRef: RefObject<HTMLInputElement | null>;
  containerRef: RefObject<HTMLDivElement | null>;
}

interface Draft {
  title: string;
  note: string;
}
const EMPTY_DRAFT: Draft = { title: '', note: '' };
const unsentText = (draft: Draft) => (draft.note === '' ? draft.title : `${draft.title}\n${draft.note}`);

// The composer's buttons leave the focus in the text field.
const keepFocus = (event: { preventDefault: () => void }) => event.preventDefault();

/** Adds tasks at the end of the list, with an optional note. */
export function Composer({
  text,
  onText,
  composing,
  onComposing,
  choosing,
  passLive,
  narrow,
  addedToPass,
  onCaptured,
  onAddLater,
  inputRef,
  containerRef,
}: ComposerProps) {
  const { run } = useWorkspace();
  const [noteDraft, setNoteDraft] = useState('');
  const [noteOpen, setNoteOpen] = useState(false);
  const note = useRef<NoteEditorHandle>(null);
  const noteText = useRef('');

  const storeNote = (value: string) => {
    noteText.current = value;
    setNoteDraft(value);
  };
  const typeAhead = useNoteTypeAhead(note);

  // The title and its note leave the composer together, and come back together when their save fails.
  const queue = useSubmitQueue<Draft>({
    value: { title: text, note: noteDraft },
    onValue: (draft) => {
      onText(draft.title);
      storeNote(draft.note);
      if (draft.note === '') setNoteOpen(false);
      else setNoteOpen(true);
    },
    empty: EMPTY_DRAFT,
    isBlank: (draft) => draft.title.trim() === '',
    isEmpty: (draft) => draft.title === '' && draft.note === '',
    send: async (draft) => {
      const result = await run({ kind: 'capture', drafts: [{ title: draft.title, note: draft.note }] });
      if (result) onCaptured(result);
      return result !== undefined;
    },
  });

  const submit = () => {
    const early = typeAhead.end();
    note.current?.flush();
    // The flush stores the note at once, ahead of the next render.
    if (!queue.submit((draft) => ({ ...draft, note: noteText.current + early }))) return;
    inputRef.current?.focus({ preventScroll: true });
  };

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    submit();
  };

  const onInputKey = (event: KeyboardEvent<HTMLInputElement>) => {
    // Enter that confirms an input-method composition is not a submission.
    if (event.key === 'Enter' && (event.nativeEvent.isComposing || event.keyCode === 229)) event.preventDefault();
    else typeAhead.take(event);
  };

  const onNoteKey = (event: globalThis.KeyboardEvent) => {
    if (event.key === 'Enter' && (event.metaKey || event.ctrlKey) && !event.isComposing) {
      submit();
      return true;
    }
    return false;
  };

  const toggleNote = () => {
    if (noteOpen) {
      note.current?.focus();
    } else {
      typeAhead.begin();
      setNoteOpen(true);
    }
  };

  // What a quick user typed into the picture of the list shown at start, before it was live.
  useEffect(() => {
    const typed = takeTypedBeforeStart();
    if (!typed) return;
    if (typed.lines.length > 0) {
      void run({ kind: 'capture', drafts: typed.lines.map((title) => ({ title, note: '' })) }).then((result) => {
        if (result) onCaptured(result);
      });
    }
    if (typed.draft !== '') onText(typed.draft);
    inputRef.current?.focus({ preventScroll: true });
    // Once, as the list's composer first appears.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const showSubmit = composing || text !== '';

  return (
    <div
      ref={containerRef}
      data-composer=""
      onFocus={() => onComposing(true)}
      onBlur={(event) => {
        const next = event.relatedTarget;
        if (next instanceof Node && event.currentTarget.contains(next)) return;
        onComposing(false);
        const early = typeAhead.end();
        if (early !== '') storeNote(noteText.current + early);
        else if (noteText.current === '') setNoteOpen(false);
      }}
      className={cn(
        'z-30 mx-auto w-full',
        narrow
          ? 'fixed inset-x-4 bottom-[calc(max(12px,env(safe-area-inset-bottom))+72px)] w-auto'
          : 'sticky bottom-0 px-5 pt-3 pb-4 md:px-10',
        !narrow && (choosing ? 'max-w-[600px]' : 'max-w-[900px]'),
        narrow && composing && 'inset-x-0 bottom-(--list-keyboard-inset) border-t bg-background p-3',
      )}
    >
      {choosing && addedToPass > 0 && (
        <p role="status" data-transient="" className="mb-2 font-mono text-[11px] text-muted-foreground">
          {addedToPassText(addedToPass)}
        </p>
      )}
      <UnsentNotices texts={queue.unsent.map(unsentText)} onDismiss={queue.dismissUnsent} />
      {noteOpen && (
        <div className="mb-2 rounded-xl border bg-background px-3 py-2">
          <LazyNoteEditor
            // One editor for every note written here (see keptEditor), not one built per note.
            keep="composer-note"
            ref={note}
            value={noteDraft}
            onCommit={storeNote}
            autoFocus
            label="Note for the new task"
            onFocusChange={(focused) => {
              if (focused) typeAhead.arrive();
            }}
            onKeyDown={onNoteKey}
          />
        </div>
      )}
      <form
        onSubmit={onSubmit}
        className="flex items-center gap-1 rounded-2xl border bg-background py-1 pr-1 pl-3 shadow-sm focus-within:ring-[3px] focus-within:ring-ring"
      >
        <Plus aria-hidden="true" className="size-4 shrink-0 text-muted-foreground" />
        <input
          ref={inputRef}
          type="text"
          value={text}
          onChange={(event) => onText(limitCodePoints(event.target.value, TITLE_LIMIT))}
          onKeyDown={onInputKey}
          aria-label="Add a task to the list"
          placeholder={narrow ? 'Add to the end…' : 'Add to the end of the list…'}
          autoCapitalize="sentences"
          autoComplete="off"
          className="h-10 min-w-0 flex-1 bg-transparent text-base outline-none placeholder:text-muted-foreground md:text-sm"
        />
        <Button
          type="button"
          variant="ghost"
          size="icon-sm"
          aria-label="Add a note"
          aria-pressed={noteOpen}
          onMouseDown={keepFocus}
          onClick={toggleNote}
        >
          <NotebookPen />
        </Button>
        <Button
          type="button"
          variant="ghost"
          size="icon-sm"
          aria-label="Add later"
          onMouseDown={keepFocus}
          onClick={onAddLater}
        >
          <CalendarIcon />
        </Button>
        {showSubmit ? (
          <Button
            type="submit"
            size="icon-sm"
            aria-label="Save new task"
            disabled={text.trim() === ''}
            onMouseDown={keepFocus}
          >
            <ArrowUp />
          </Button>
        ) : (
          !narrow && (
            <kbd aria-hidden="true" className="mx-2 rounded border px-1.5 font-mono text-[10px] text-muted-foreground">
              N
            </kbd>
          )
        )}
      </form>
      {narrow && !composing && !choosing && passLive && (
        <Link to="/focus" className={cn(buttonVariants({ variant: 'secondary' }), 'mt-2 w-full')}>
          Resume focus
        </Link>
      )}
    </div>
  );
}
