import { Suspense, lazy } from 'react';
import { cn } from '../cn';
import type { NoteEditorProps } from './types';

const NoteEditor = lazy(() => import('./NoteEditor'));

/** The note editor, its code fetched the first time a note editor is shown. */
export function LazyNoteEditor(props: NoteEditorProps) {
  return (
    <Suspense fallback={<div data-slot="note-editor-loading" className={cn('min-h-6', props.className)} />}>
      <NoteEditor {...props} />
    </Suspense>
  );
}
