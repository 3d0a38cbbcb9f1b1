import { useEffect, useImperativeHandle, useLayoutEffect, useRef, useState } from 'react';
import { EditorContent, useEditor } from '@tiptap/react';
import type { EditorProps } from '@tiptap/pm/view';
import { cn } from '../cn';
import { NoteCommitter } from './commit';
import { noteExtensions } from './extensions';
import { DEFAULT_PLACEHOLDER, type NoteEditorProps } from './types';
import { exitSuggestion } from '@tiptap/suggestion';
import { SLASH_KEY, SlashMenu, SlashMenuStore, slashCommand } from './slashMenu';
import './note.css';

/** The one editing control for task notes: Markdown in, Markdown out after a quiet pause. */
export default function NoteEditor({
  value,
  onCommit,
  placeholder = DEFAULT_PLACEHOLDER,
  autoFocus = false,
  className,
  label = 'Task note',
  onKeyDown,
  onFocusChange,
  ref,
}: NoteEditorProps) {
  // The editor is built once; its callbacks read the newest props through this ref.
  const latest = useRef({ onCommit, onKeyDown, onFocusChange, placeholder });
  useLayoutEffect(() => {
    latest.current = { onCommit, onKeyDown, onFocusChange, placeholder };
  });
  const [committer] = useState(() => new NoteCommitter(value, (text) => latest.current.onCommit(text)));
  const [slash] = useState(() => new SlashMenuStore());

  const editorProps = (): EditorProps => ({
    attributes: {
      role: 'textbox',
      'aria-multiline': 'true',
      'aria-label': label,
      class: cn('quorv-note', className),
    },
    handleKeyDown: (_view, event) => latest.current.onKeyDown?.(event) === true,
  });

  const editor = useEditor(
    {
      extensions: [...noteExtensions(() => latest.current.placeholder), slashCommand(slash)],
      content: committer.lastCommitted,
      contentType: 'markdown',
      autofocus: autoFocus ? 'end' : false,
      immediatelyRender: true,
      shouldRerenderOnTransaction: false,
      editorProps: editorProps(),
      onUpdate: ({ editor: current }) => committer.change(current.getMarkdown()),
      onFocus: () => latest.current.onFocusChange?.(true),
      onBlur: ({ editor: current }) => {
        // a menu left open would float over whatever took the focus
        if (!current.isDestroyed) exitSuggestion(current.view, SLASH_KEY);
        committer.commit();
        latest.current.onFocusChange?.(false);
      },
    },
    [],
  );

  useEffect(() => {
    if (!editor.isDestroyed) editor.setOptions({ editorProps: editorProps() });
    // eslint-disable-next-line react-hooks/exhaustive-deps -- editorProps reads only label and className
  }, [editor, label, className]);

  // A stored value changed elsewhere replaces the content only while the user is not working in it.
  useEffect(() => {
    if (editor.isDestroyed) return;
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
        if (!editor.isDestroyed) editor.commands.focus('end');
      },
      editor,
    }),
    [committer, editor],
  );

  return (
    <>
      <EditorContent editor={editor} data-slot="note-editor" />
      <SlashMenu store={slash} editor={editor} />
    </>
  );
}
