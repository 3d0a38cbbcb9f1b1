import { useCallback, useEffect, useLayoutEffect, useRef, useState, type FormEvent, type KeyboardEvent } from 'react';
import { NotebookPenIcon, PlusIcon, XIcon } from 'lucide-react';
import type { CaptureContext, QuickAddSubmission, QuorvQuickAdd } from '../../desktop-contracts';
import { isKnownTimeZone, localDate, ruleText, type LocalDate } from '../../domain';
import { Button, cn, UnsentNotices, useSubmitQueue } from '../../ui';
import { LazyNoteEditor, useNoteTypeAhead, type NoteEditorHandle } from '../../ui/note';
import { limitCodePoints } from '../../ui/textLimit';
import { parseQuickAddLine, type ParsedQuickAddLine } from './parseQuickAddLine';

export const CONTEXT_UNAVAILABLE = 'Could not open your workspace. Open Quorvanel to try again.';
export const SAVE_FAILED = 'Could not save this task.';
// The page's inner spacing above and below the content.
const PAGE_SPACING = 32;
const MAX_TEXT = 100_000;

export interface QuickAddViewProps {
  bridge: QuorvQuickAdd;
  /** The current time; tests pin it. */
  now?: () => number;
}

interface LineEntry {
  raw: string;
  parsed: ParsedQuickAddLine;
}

function todayIn(context: CaptureContext | null, now: number): LocalDate {
  const zone = context?.timezone;
  return zone && isKnownTimeZone(zone) ? localDate(now, zone) : localDate(now);
}

function lineEntries(text: string, keepAsText: readonly string[], today: LocalDate): LineEntry[] {
  return text
    .split(/\r?\n/)
    .map((line) => ({ line, raw: line.trim() }))
    .filter(({ raw }) => raw !== '')
    .map(({ line, raw }) => ({
      raw,
      parsed: keepAsText.includes(raw) ? { title: raw } : parseQuickAddLine(line, today),
    }));
}

/** What the panel's fields hold: the lines, the lines kept as text, and the note of a single task. */
interface Draft {
  text: string;
  keepAsText: string[];
  note: string;
}

const EMPTY_DRAFT: Draft = { text: '', keepAsText: [], note: '' };

const isComposing = (event: { nativeEvent?: { isComposing?: boolean }; isComposing?: boolean; keyCode?: number }) =>
  Boolean(event.nativeEvent?.isComposing ?? event.isComposing) || event.keyCode === 229;

/** The quick-add panel: one task per line, a phrase at a line's end schedules it, Enter saves all. */
export function QuickAddView({ bridge, now = Date.now }: QuickAddViewProps) {
  const [context, setContext] = useState<CaptureContext | null>(null);
  const [text, setText] = useState('');
  const [keepAsText, setKeepAsText] = useState<string[]>([]);
  const [error, setError] = useState('');
  const [inFlight, setInFlight] = useState(0);
  const [workspaceChanged, setWorkspaceChanged] = useState(false);
  const [noteOpen, setNoteOpen] = useState(false);
  const [note, setNote] = useState('');

  const textArea = useRef<HTMLTextAreaElement>(null);
  const content = useRef<HTMLDivElement>(null);
  const noteEditor = useRef<NoteEditorHandle | null>(null);
  const typeAhead = useNoteTypeAhead(noteEditor);
  // A note flushed just before submitting must be sent, though the render that stores it comes later.
  const latestNote = useRef('');
  const typed = useRef(false);
  const lastWorkspaceId = useRef<string | null>(null);

  const today = todayIn(context, now());
  const entries = lineEntries(text, keepAsText, today);
  const scheduled = entries.filter((entry) => entry.parsed.rule).length;
  const singlePlain = entries.length <= 1 && scheduled === 0;
  const blank = text.trim() === '';
  const saving = inFlight > 0;
  const canSave = !!context?.configured && !workspaceChanged && !blank;

  typed.current = !blank;

  const focusText = useCallback(() => {
    requestAnimationFrame(() => textArea.current?.focus());
  }, []);

  // The context: pushed by the shell and asked for once, both through one handler.
  useEffect(() => {
    let live = true;
    const take = (next: CaptureContext | null) => {
      if (!live) return;
      const previous = lastWorkspaceId.current;
      if (typed.current && previous !== null && next && next.workspaceId !== previous) setWorkspaceChanged(true);
      if (next) lastWorkspaceId.current = next.workspaceId;
      setContext(next);
    };
    const stop = bridge.onContext(take);
    bridge.getContext().then(take, () => {
      if (live) setError(CONTEXT_UNAVAILABLE);
    });
    return () => {
      live = false;
      stop();
    };
  }, [bridge]);

  // Escape hides the panel wherever the focus is in it, but never ends a composition.
  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key !== 'Escape' || event.isComposing || event.defaultPrevented) return;
      // Taken here: the engine hands a key the page left alone back to the toolkit, and with the
      // window hidden by then it never arrives, so the engine dropped the first key of the next show.
      event.preventDefault();
      bridge.hide();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [bridge]);

  useEffect(() => {
    focusText();
    const stop = bridge.onShow(focusText);
    window.addEventListener('focus', focusText);
    return () => {
      stop();
      window.removeEventListener('focus', focusText);
    };
  }, [bridge, focusText]);

  // The panel is as high as its content plus the page's spacing; the shell clamps it.
  useLayoutEffect(() => {
    const node = content.current;
    if (!node) return;
    const fit = () => bridge.fitHeight(Math.ceil(node.getBoundingClientRect().height) + PAGE_SPACING);
    fit();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(fit);
    observer.observe(node);
    return () => observer.disconnect();
  }, [bridge]);

  const changeNote = (value: string) => {
    latestNote.current = value;
    setNote(value);
  };

  // The field stays writable while a save runs: each submission takes the lines and clears them at
  // once, and saves run in order, so keys typed meanwhile are never dropped nor wiped.
  const queue = useSubmitQueue<Draft>({
    value: { text, keepAsText, note },
    onValue: (draft) => {
      setText(draft.text);
      setKeepAsText(draft.keepAsText);
      changeNote(draft.note);
      setNoteOpen(draft.note !== '');
    },
    empty: EMPTY_DRAFT,
    isBlank: (draft) => draft.text.trim() === '',
    isEmpty: (draft) => draft.text === '' && draft.note === '',
    send: async (draft) => {
      if (!context) return false;
      const lines = lineEntries(draft.text, draft.keepAsText, todayIn(context, now()));
      const plain = lines.length <= 1 && lines.every((entry) => !entry.parsed.rule);
      const submission: QuickAddSubmission =
        plain && draft.note.trim() !== ''
          ? { workspaceId: context.workspaceId, title: lines[0]!.parsed.title, note: draft.note }
          : {
              workspaceId: context.workspaceId,
              entries: lines.map(({ parsed }) =>
                parsed.rule ? { title: parsed.title, rule: parsed.rule } : { title: parsed.title },
              ),
            };
      setInFlight((count) => count + 1);
      try {
        await bridge.submit(submission);
        // Hidden only when nothing was typed meanwhile; otherwise the new lines stay in view.
        if (textArea.current?.value === '') bridge.hide();
        return true;
      } catch (failure) {
        setError(failure instanceof Error ? failure.message : SAVE_FAILED);
        return false;
      } finally {
        setInFlight((count) => count - 1);
      }
    },
  });

  const submit = () => {
    if (!canSave) return;
    setError('');
    const early = typeAhead.end();
    noteEditor.current?.flush();
    queue.submit((draft) => ({ ...draft, note: latestNote.current + early }));
  };

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    submit();
  };

  const onTextKey = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (typeAhead.take(event)) return;
    if (event.key !== 'Enter' || event.shiftKey || isComposing(event)) return;
    event.preventDefault();
    submit();
  };

  const openNote = () => {
    if (noteOpen) {
      noteEditor.current?.focus();
    } else {
      typeAhead.begin();
      setNoteOpen(true);
    }
  };

  const onNoteKey = (event: globalThis.KeyboardEvent) => {
    if (event.key !== 'Enter' || !(event.metaKey || event.ctrlKey) || event.isComposing) return false;
    submit();
    return true;
  };

  const plainCount = entries.length - scheduled;
  const label = saving ? 'Saving…' : scheduled > 0 ? `Add ${plainCount} · Later ${scheduled}` : 'Add task';
  const rows = Math.min(4, Math.max(1, text.split(/\r?\n/).length));
  const showNote = noteOpen && singlePlain;

  return (
    // The panel's edge: drawn inside its bounds, so it shows in either theme whatever lies behind
    // the panel and takes no room from the fitted height.
    <main
      data-view="QuickAddWindow"
      className="flex min-h-screen flex-col bg-background p-4 text-foreground inset-ring inset-ring-border"
    >
      <div ref={content} className="flex flex-col gap-2">
        <header className="flex items-center justify-between">
          <h1 className="font-mono text-xs tracking-widest text-muted-foreground uppercase">Quick add</h1>
          <Button
            type="button"
            variant="ghost"
            size="icon-sm"
            aria-label="Close quick add"
            onClick={() => bridge.hide()}
          >
            <XIcon aria-hidden="true" />
          </Button>
        </header>
        <form className="flex items-start gap-2" onSubmit={onSubmit}>
          <textarea
            ref={textArea}
            aria-label="Task title"
            placeholder="What needs doing?"
            autoCapitalize="sentences"
            rows={rows}
            value={text}
            onChange={(event) => setText(limitCodePoints(event.target.value, MAX_TEXT))}
            onKeyDown={onTextKey}
            className={cn(
              'min-w-0 flex-1 resize-none rounded-xl border border-input bg-transparent px-3 py-2 text-base outline-none',
              'focus-visible:border-ring focus-visible:ring-[3px] focus-visible:ring-ring',
            )}
          />
          <Button
            type="button"
            variant="ghost"
            size="icon"
            aria-label="Add a note"
            title="Add a note"
            aria-pressed={showNote}
            disabled={!singlePlain}
            onMouseDown={(event) => event.preventDefault()}
            onClick={openNote}
          >
            <NotebookPenIcon aria-hidden="true" />
          </Button>
          <Button type="submit" disabled={!canSave}>
            <PlusIcon data-icon="inline-start" aria-hidden="true" />
            {label}
          </Button>
        </form>
        {showNote && (
          <div className="max-h-48 overflow-y-auto rounded-xl border border-input px-3 py-2">
            <LazyNoteEditor
              // One editor for every note written here (see keptEditor), not one built per note.
              keep="quick-add-note"
              ref={noteEditor}
              value={note}
              label="Note for the new task"
              autoFocus
              onCommit={changeNote}
              onFocusChange={(focused) => {
                if (focused) typeAhead.arrive();
                else if (latestNote.current.trim() === '') setNoteOpen(false);
              }}
              onKeyDown={onNoteKey}
            />
          </div>
        )}
        <div className="flex items-center justify-between gap-2 text-xs text-muted-foreground">
          <span>{context ? `End of list · ${context.name}` : 'Opening workspace…'}</span>
          <span className="font-mono">↵ Save · Esc Hide</span>
        </div>
        {scheduled > 0 && (
          <ul aria-label="Scheduled previews" className="flex flex-col gap-1">
            {entries.map(({ raw, parsed }, index) =>
              parsed.rule ? (
                <li
                  key={`${index}:${raw}`}
                  className="flex items-center justify-between gap-2 rounded-lg border border-border px-3 py-1.5"
                >
                  <div className="min-w-0">
                    <p className="truncate text-sm">{parsed.title}</p>
                    <p className="font-mono text-[10px] text-primary uppercase">
                      Lands {parsed.rule.firstDate} · {ruleText(parsed.rule)}
                    </p>
                  </div>
                  <button
                    type="button"
                    className="shrink-0 text-xs underline underline-offset-2"
                    onClick={() => setKeepAsText((kept) => [...kept, raw])}
                  >
                    Keep as text
                  </button>
                </li>
              ) : null,
            )}
          </ul>
        )}
        <p className="font-mono text-[10px] text-muted-foreground uppercase">Try “fri” or “every mon”</p>
        {workspaceChanged && (
          <div
            role="alert"
            className="flex items-center justify-between gap-2 rounded-lg border border-border px-3 py-2 text-sm"
          >
            <span>Workspace changed. Save to {context?.name || 'the new workspace'}?</span>
            <Button type="button" variant="outline" size="sm" onClick={() => setWorkspaceChanged(false)}>
              Use this destination
            </Button>
          </div>
        )}
        {error && (
          <p role="alert" className="text-sm text-destructive">
            {error}
          </p>
        )}
        <UnsentNotices
          texts={queue.unsent.map((draft) =>
            [draft.text, draft.note].filter((part) => part.trim() !== '').join('\n\n'),
          )}
          onDismiss={queue.dismissUnsent}
        />
        {(!context || !context.configured) && (
          <Button type="button" variant="outline" className="self-start" onClick={() => bridge.openMain()}>
            {context ? 'Open Quorvanel to finish setup' : 'Open Quorvanel'}
          </Button>
        )}
      </div>
    </main>
  );
}
