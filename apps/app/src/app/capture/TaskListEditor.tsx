import { useLayoutEffect, useRef, type KeyboardEvent } from 'react';
import { NotebookPenIcon, PlusIcon, XIcon } from 'lucide-react';
import { Button, Input, cn } from '@/ui';
import { LazyNoteEditor, type NoteEditorHandle } from '@/ui/note';
import { emptyDraft, type TaskDraft } from './drafts';
import { limitCodePoints } from '@/ui/textLimit';

export interface TaskListEditorProps {
  label: string;
  values: TaskDraft[];
  onChange: (drafts: TaskDraft[]) => void;
  disabled?: boolean;
  autoFocus?: boolean;
}

const isComposing = (event: KeyboardEvent | globalThis.KeyboardEvent): boolean => {
  const native = 'nativeEvent' in event ? event.nativeEvent : event;
  return native.isComposing || native.keyCode === 229;
};

const blank = (text: string | undefined) => (text ?? '').trim() === '';

/** A numbered list of new tasks, each with an optional note; Enter moves on to the next task. */
export function TaskListEditor({ label, values, onChange, disabled = false, autoFocus = false }: TaskListEditorProps) {
  // The newest drafts, so that several changes within one event build on each other.
  const latest = useRef(values);
  const seen = useRef(values);
  // Row identities that follow inserts and removals, so note editors stay with their rows.
  const keys = useRef<string[]>([]);
  const keyCount = useRef(0);
  const newKey = () => `row-${keyCount.current++}`;
  if (seen.current !== values || keys.current.length !== values.length) {
    seen.current = values;
    latest.current = values;
    keys.current = values.map((_, i) => keys.current[i] ?? newKey());
  }

  const titles = useRef(new Map<string, HTMLInputElement>());
  const notes = useRef(new Map<string, NoteEditorHandle>());
  // Note fields just opened by their button; only those take the focus when their editor appears.
  const opening = useRef(new Set<string>());
  const pendingFocus = useRef<number | null>(null);

  const change = (next: TaskDraft[], nextKeys: string[] = keys.current) => {
    latest.current = next;
    keys.current = nextKeys;
    onChange(next);
  };

  const update = (key: string, edit: (draft: TaskDraft) => TaskDraft) => {
    const index = keys.current.indexOf(key);
    const draft = latest.current[index];
    if (index < 0 || !draft) return;
    change(latest.current.map((d, i) => (i === index ? edit(d) : d)));
  };

  const insertAt = (index: number) => {
    const next = [...latest.current];
    next.splice(index, 0, { ...emptyDraft });
    const nextKeys = [...keys.current];
    nextKeys.splice(index, 0, newKey());
    pendingFocus.current = index;
    change(next, nextKeys);
  };

  const remove = (key: string) => {
    const index = keys.current.indexOf(key);
    if (index < 0) return;
    pendingFocus.current = Math.max(0, index - 1);
    if (latest.current.length <= 1) {
      change([{ ...emptyDraft }], [newKey()]);
      return;
    }
    change(
      latest.current.filter((_, i) => i !== index),
      keys.current.filter((_, i) => i !== index),
    );
  };

  const openNote = (key: string) => {
    const index = keys.current.indexOf(key);
    const draft = latest.current[index];
    if (!draft) return;
    if (draft.note !== undefined) {
      notes.current.get(key)?.focus();
      return;
    }
    opening.current.add(key);
    update(key, (d) => ({ ...d, note: '' }));
  };

  const closeEmptyNote = (key: string) => {
    const draft = latest.current[keys.current.indexOf(key)];
    if (!draft || draft.note === undefined || !blank(draft.note)) return;
    update(key, ({ note: _gone, ...rest }) => rest);
  };

  const onTitleKey = (key: string, event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter' || isComposing(event)) return;
    event.preventDefault();
    const index = keys.current.indexOf(key);
    const draft = latest.current[index];
    if (draft && !blank(draft.title)) insertAt(index + 1);
  };

  const onNoteKey = (key: string, event: globalThis.KeyboardEvent): boolean => {
    if (event.key !== 'Enter' || !(event.metaKey || event.ctrlKey) || isComposing(event)) return false;
    notes.current.get(key)?.flush();
    titles.current.get(key)?.form?.requestSubmit();
    return true;
  };

  useLayoutEffect(() => {
    const row = pendingFocus.current;
    if (row === null) return;
    pendingFocus.current = null;
    const key = keys.current[row];
    if (key !== undefined) titles.current.get(key)?.focus();
  }, [values]);

  return (
    <div role="group" aria-label={label} className="flex min-w-0 flex-col gap-2">
      <ol className="flex max-h-[40dvh] flex-col gap-2 overflow-y-auto pr-1">
        {values.map((draft, index) => {
          const key = keys.current[index] ?? `row-at-${index}`;
          const n = index + 1;
          const hasNoteField = draft.note !== undefined;
          const lone = values.length === 1 && draft.title === '' && !hasNoteField;
          return (
            <li key={key} className="flex flex-col gap-1.5">
              <div className="flex items-center gap-2">
                <span aria-hidden="true" className="w-5 shrink-0 text-right font-mono text-xs text-muted-foreground">
                  {n}.
                </span>
                <Input
                  ref={(element) => {
                    if (element) titles.current.set(key, element);
                    else titles.current.delete(key);
                  }}
                  type="text"
                  aria-label={`Task ${n}`}
                  placeholder="What needs doing?"
                  value={draft.title}
                  disabled={disabled}
                  autoFocus={autoFocus && index === 0}
                  className="h-10 rounded-xl px-3"
                  onChange={(event) => {
                    const title = limitCodePoints(event.currentTarget.value);
                    update(key, (d) => ({ ...d, title }));
                  }}
                  onKeyDown={(event) => onTitleKey(key, event)}
                />
                <Button
                  type="button"
                  variant="ghost"
                  size="icon-sm"
                  aria-label={`Note for task ${n}`}
                  aria-pressed={hasNoteField}
                  className={cn(hasNoteField ? 'text-primary' : 'text-muted-foreground')}
                  onMouseDown={(event) => event.preventDefault()}
                  onClick={() => openNote(key)}
                >
                  <NotebookPenIcon aria-hidden="true" />
                </Button>
                <Button
                  type="button"
                  variant="ghost"
                  size="icon-sm"
                  aria-label={`Remove task ${n}`}
                  disabled={disabled || lone}
                  className="text-muted-foreground"
                  onClick={() => remove(key)}
                >
                  <XIcon aria-hidden="true" />
                </Button>
              </div>
              {hasNoteField && (
                <div className="ml-7 max-h-[30dvh] overflow-y-auto rounded-xl border border-input px-3 py-2">
                  <LazyNoteEditor
                    ref={(handle) => {
                      if (handle) notes.current.set(key, handle);
                      else notes.current.delete(key);
                    }}
                    value={draft.note ?? ''}
                    label={`Note for task ${n}`}
                    autoFocus={opening.current.has(key)}
                    onCommit={(text) => update(key, (d) => ({ ...d, note: text }))}
                    onFocusChange={(focused) => {
                      opening.current.delete(key);
                      if (!focused) closeEmptyNote(key);
                    }}
                    onKeyDown={(event) => onNoteKey(key, event)}
                  />
                </div>
              )}
            </li>
          );
        })}
      </ol>
      <div className="flex flex-col items-start gap-1">
        <Button
          type="button"
          variant="ghost"
          size="sm"
          disabled={disabled}
          onClick={() => insertAt(latest.current.length)}
        >
          <PlusIcon data-icon="inline-start" aria-hidden="true" />
          Add another task
        </Button>
        <p className="pl-2.5 text-xs text-muted-foreground">Enter adds the next task.</p>
      </div>
    </div>
  );
}
