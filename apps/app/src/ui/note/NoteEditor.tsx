import { useEffect, useImperativeHandle, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { EditorContent, useEditor } from '@tiptap/react';
import { Editor, type EditorOptions } from '@tiptap/core';
import type { EditorProps } from '@tiptap/pm/view';
import { cn } from '../cn';
import { NoteCommitter } from './commit';
import { noteExtensions } from './extensions';
import { loadFresh, parkEditor, takeEditor, type EditorSlot } from './keptEditor';
import { DEFAULT_PLACEHOLDER, type NoteEditorProps } from './types';
import { exitSuggestion } from '@tiptap/suggestion';
import { SLASH_KEY, SlashMenu, SlashMenuStore, slashCommand } from './slashMenu';
import './note.css';

/** The one editing control for task notes: Markdown in, Markdown out after a quiet pause. */
export default function NoteEditor(props: NoteEditorProps) {
  return props.keep === undefined ? <OwnNoteEditor {...props} /> : <KeptNoteEditor {...props} keep={props.keep} />;
}

// The editor's callbacks are fixed when it is built; they report through `events` to the control
// that shows it now.
function editorOptions(
  content: string,
  autoFocus: boolean,
  slash: SlashMenuStore,
  events: EditorSlot['events'],
  placeholder: string,
): Partial<EditorOptions> {
  return {
    extensions: [...noteExtensions(() => events.current?.placeholder() ?? placeholder), slashCommand(slash)],
    content,
    contentType: 'markdown',
    autofocus: autoFocus ? 'end' : false,
    onUpdate: ({ editor }) => events.current?.update(editor.getMarkdown()),
    onFocus: () => events.current?.focus(),
    onBlur: ({ editor }) => {
      // a menu left open would float over whatever took the focus
      if (!editor.isDestroyed) exitSuggestion(editor.view, SLASH_KEY);
      events.current?.blur();
    },
  };
}

/** An editor built for this control and destroyed with it. */
function OwnNoteEditor(props: NoteEditorProps) {
  const [slash] = useState(() => new SlashMenuStore());
  const [events] = useState<EditorSlot['events']>(() => ({ current: null }));
  const editor = useEditor(
    {
      ...editorOptions(props.value, props.autoFocus ?? false, slash, events, props.placeholder ?? DEFAULT_PLACEHOLDER),
      immediatelyRender: true,
      shouldRerenderOnTransaction: false,
    },
    [],
  );
  const slot = useMemo<EditorSlot>(() => ({ editor, slash, events }), [editor, slash, events]);
  return <NoteEditorBody {...props} slot={slot} fresh={false} />;
}

/** The editor parked under `keep` by an earlier control, or a new one; parked again on removal. */
function KeptNoteEditor(props: NoteEditorProps & { keep: string }) {
  const { keep } = props;
  const [slot, setSlot] = useState<EditorSlot | null>(null);
  useLayoutEffect(() => {
    const taken = takeEditor(keep, () => {
      const slash = new SlashMenuStore();
      const events: EditorSlot['events'] = { current: null };
      return { editor: new Editor(editorOptions('', false, slash, events, DEFAULT_PLACEHOLDER)), slash, events };
    });
    setSlot(taken);
    return () => parkEditor(keep, taken);
  }, [keep]);
  return <NoteEditorBody {...props} slot={slot} fresh />;
}

function NoteEditorBody({
  slot,
  fresh,
  value,
  onCommit,
  placeholder = DEFAULT_PLACEHOLDER,
  autoFocus = false,
  className,
  label = 'Task note',
  onKeyDown,
  onFocusChange,
  ref,
}: NoteEditorProps & { slot: EditorSlot | null; fresh: boolean }) {
  // The editor outlives renders; its callbacks read the newest props through this ref.
  const latest = useRef({ onCommit, onKeyDown, onFocusChange, placeholder });
  useLayoutEffect(() => {
    latest.current = { onCommit, onKeyDown, onFocusChange, placeholder };
  });
  const [committer] = useState(() => new NoteCommitter(value, (text) => latest.current.onCommit(text)));
  const editor = slot?.editor ?? null;

  const editorProps = (): EditorProps => ({
    attributes: {
      role: 'textbox',
      'aria-multiline': 'true',
      'aria-label': label,
      class: cn('quorv-note', className),
    },
    handleKeyDown: (_view, event) => latest.current.onKeyDown?.(event) === true,
  });

  // Route the editor's events here while this control shows it; a kept editor first loads this
  // control's note as if new.
  useLayoutEffect(() => {
    if (!slot) return;
    const events = {
      update: (markdown: string) => committer.change(markdown),
      focus: () => latest.current.onFocusChange?.(true),
      blur: () => {
        committer.commit();
        latest.current.onFocusChange?.(false);
      },
      placeholder: () => latest.current.placeholder,
    };
    slot.events.current = events;
    if (fresh && !slot.editor.isDestroyed) {
      loadFresh(slot.editor, committer.lastCommitted);
      if (autoFocus) slot.editor.commands.focus('end');
    }
    return () => {
      if (slot.events.current === events) slot.events.current = null;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- autoFocus counts only when the editor arrives
  }, [slot, committer, fresh]);

  useLayoutEffect(() => {
    if (editor && !editor.isDestroyed) editor.setOptions({ editorProps: editorProps() });
    // eslint-disable-next-line react-hooks/exhaustive-deps -- editorProps reads only label and className
  }, [editor, label, className]);

  // A stored value changed elsewhere replaces the content only while the user is not working in it.
  useEffect(() => {
    if (!editor || editor.isDestroyed) return;
    const text = committer.outside(value, editor.isFocused);
    if (text === null) return;
    editor
      .chain()
      .setMeta('addToHistory', false)
      .setContent(text, { contentType: 'markdown', emitUpdate: false })
      .run();
  }, [editor, committer, value]);

  // Leaving the screen commits what is pending.
  useEffect(() => () => committer.commit(), [committer]);

  useImperativeHandle(
    ref,
    () => ({
      flush: () => committer.commit(),
      focus: () => {
        if (editor && !editor.isDestroyed) editor.commands.focus('end');
      },
      editor,
    }),
    [committer, editor],
  );

  return (
    <>
      <EditorContent editor={editor} data-slot="note-editor" />
      {slot && <SlashMenu store={slot.slash} editor={editor} />}
    </>
  );
}
