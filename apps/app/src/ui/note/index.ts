// The editor module itself is reached only through LazyNoteEditor, so its code loads on first use.
export { LazyNoteEditor } from './LazyNoteEditor';
export type { NoteEditorHandle, NoteEditorProps } from './types';
export { countChecklist, hasNote, CHECKLIST_LINE, type ChecklistCount } from './checklist';
export { DEFAULT_PLACEHOLDER } from './types';
export { useNoteTypeAhead } from './typeAhead';
