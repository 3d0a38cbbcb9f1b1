import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type RefObject } from 'react';
import type { Task } from '@/domain';
import { useWorkspace } from '@/app/workspace';
import { limitCodePoints } from '@/ui/textLimit';

export interface InlineRenameProps {
  task: Task;
  /** Filled with the editor's commit while it is open, so an answer can save the edit first. */
  commit: RefObject<(() => Promise<void>) | null>;
  /** Called once when the editor closes; true when a key (Enter or Escape) closed it. */
  onClose: (byKey: boolean) => void;
}

// Key events of an input-method composition belong to it (229 is the composing key code).
const composing = (event: KeyboardEvent) => event.nativeEvent.isComposing || event.keyCode === 229;

/** The card's title edited in place: one line that wraps and grows, saved on Enter or on leaving it. */
export function InlineRename({ task, commit, onClose }: InlineRenameProps) {
  const { run } = useWorkspace();
  const [text, setText] = useState(task.title);
  const field = useRef<HTMLTextAreaElement>(null);
  const closed = useRef(false);
  const latest = useRef({ text, title: task.title, taskId: task.id, onClose });
  latest.current = { text, title: task.title, taskId: task.id, onClose };

  const close = useCallback(
    async (byKey: boolean, save: boolean) => {
      if (closed.current) return;
      closed.current = true;
      const { text: typed, title, taskId, onClose: done } = latest.current;
      done(byKey);
      const trimmed = typed.trim();
      if (save && trimmed !== '' && trimmed !== title) await run({ kind: 'rename', taskId, titles: [trimmed] });
    },
    [run],
  );

  useEffect(() => {
    const save = () => close(false, true);
    commit.current = save;
    return () => {
      if (commit.current === save) commit.current = null;
    };
  }, [commit, close]);

  useLayoutEffect(() => {
    const el = field.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = `${el.scrollHeight}px`;
  }, [text]);

  useEffect(() => {
    const el = field.current;
    if (!el) return;
    el.focus();
    el.setSelectionRange(el.value.length, el.value.length);
  }, []);

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (composing(event)) return;
    if (event.key === 'Enter') {
      event.preventDefault();
      void close(true, true);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      void close(true, false);
    }
  };

  return (
    <textarea
      ref={field}
      rows={1}
      aria-label="Task title"
      autoCapitalize="sentences"
      value={text}
      onChange={(event) => setText(limitCodePoints(event.target.value.replace(/\r\n|\r|\n/g, ' ')))}
      onKeyDown={onKeyDown}
      onBlur={() => void close(false, true)}
      className="block w-full min-w-0 flex-1 resize-none overflow-hidden bg-transparent text-2xl font-semibold outline-none sm:text-[28px]"
    />
  );
}
