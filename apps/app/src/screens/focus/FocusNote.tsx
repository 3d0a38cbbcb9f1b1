import { useLayoutEffect, useRef, useState } from 'react';
import type { Task } from '@/domain';
import { useWorkspace } from '@/app/workspace';
import { cn } from '@/ui';
import { hasNote, LazyNoteEditor, type NoteEditorHandle } from '@/ui/note';
import { foldButtonLabel, measureNoteFold, NO_FOLD, sameFold, type NoteFold } from './focusModel';

const onCheckbox = (target: EventTarget | null) => target instanceof HTMLInputElement && target.type === 'checkbox';

/** The focused task's note, folded to a few lines until the user edits or unfolds it. */
export function FocusNote({ task }: { task: Task }) {
  const { run } = useWorkspace();
  const note = task.note ?? '';
  const [editing, setEditing] = useState(false);
  const [expanded, setExpanded] = useState(false);
  const [fold, setFold] = useState<NoteFold>(NO_FOLD);
  const pressOnCheckbox = useRef(false);
  const editor = useRef<NoteEditorHandle>(null);
  const area = useRef<HTMLDivElement>(null);
  const empty = !hasNote(note) && !editing;

  useLayoutEffect(() => {
    const element = area.current;
    if (!element) return;
    const measure = () => {
      const next = measureNoteFold(element);
      setFold((current) => (sameFold(current, next) ? current : next));
    };
    measure();
    // The editor loads on demand and replaces its placeholder, so watch the children as well as sizes.
    const mutations = typeof MutationObserver === 'undefined' ? null : new MutationObserver(measure);
    mutations?.observe(element, { childList: true, subtree: true, characterData: true });
    const sizes = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    sizes?.observe(element);
    if (element.firstElementChild) sizes?.observe(element.firstElementChild);
    return () => {
      mutations?.disconnect();
      sizes?.disconnect();
    };
  }, [task.id]);

  const unfolded = editing || expanded;
  const commit = (text: string) => {
    if (text !== note) void run({ kind: 'note', taskId: task.id, note: text });
  };

  return (
    <section
      aria-label="Note"
      className={cn(
        'mx-auto mt-8 w-full max-w-[480px] text-center',
        // Lists keep their boxes and bullets beside their text: the list is centred, its lines are not.
        '[&_.quorv-note>:is(ul,ol)]:mx-auto [&_.quorv-note>:is(ul,ol)]:w-fit [&_.quorv-note>:is(ul,ol)]:max-w-full [&_.quorv-note>:is(ul,ol)]:text-left',
        !empty && 'border-t border-border pt-5',
        empty && 'text-muted-foreground',
      )}
      onPointerDownCapture={(event) => {
        pressOnCheckbox.current = onCheckbox(event.target);
        if (!pressOnCheckbox.current && editor.current?.editor?.isFocused) setEditing(true);
      }}
    >
      <div
        ref={area}
        data-folded={unfolded ? undefined : ''}
        className={cn(unfolded ? 'max-h-[40vh] overflow-y-auto' : 'overflow-hidden')}
        style={!unfolded && fold.cut !== null ? { maxHeight: `${fold.cut}px` } : undefined}
      >
        <LazyNoteEditor
          key={task.id}
          // every task of the screen, and every visit, reuses one editor (see keptEditor)
          keep="focus-note"
          ref={editor}
          value={note}
          label="Note"
          className={cn(empty && 'text-[14px]')}
          onCommit={commit}
          onFocusChange={(focused) => setEditing(focused && !pressOnCheckbox.current)}
          onKeyDown={(event) => {
            if (event.key !== 'Escape') {
              setEditing(true);
              return false;
            }
            event.stopPropagation();
            editor.current?.flush();
            editor.current?.editor?.commands.blur();
            setEditing(false);
            return true;
          }}
        />
      </div>
      {!editing && fold.hidden > 0 && (
        <button
          type="button"
          aria-expanded={expanded}
          className="mt-2 text-xs text-muted-foreground underline-offset-4 hover:underline"
          onClick={() => setExpanded((value) => !value)}
        >
          {foldButtonLabel(fold, expanded)}
        </button>
      )}
    </section>
  );
}
