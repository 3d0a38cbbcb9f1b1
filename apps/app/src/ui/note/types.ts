import type { Ref } from 'react';
import type { Editor } from '@tiptap/core';

export interface NoteEditorHandle {
  /** Commits a pending change now. */
  flush(): void;
  /** Puts the caret at the end of the note. */
  focus(): void;
  /** The toolkit's editor, for its focus state and commands such as blur; null before it exists. */
  readonly editor: Editor | null;
}

export interface NoteEditorProps {
  /** The stored note, empty for none. */
  value: string;
  /** Receives each committed, normalised text. */
  onCommit: (text: string) => void;
  placeholder?: string;
  autoFocus?: boolean;
  /** Style of the editing area. */
  className?: string;
  /** Accessible name of the editing area. */
  label?: string;
  /** Sees every key first; true consumes it. */
  onKeyDown?: (event: KeyboardEvent) => boolean;
  /** True on focus; false on blur, after the blur's commit. */
  onFocusChange?: (focused: boolean) => void;
  ref?: Ref<NoteEditorHandle>;
  /**
   * Parks the editor under this name when the control is removed, for the next control of the same
   * name to load its own note into, instead of building one per control.
   */
  keep?: string;
}

export const DEFAULT_PLACEHOLDER = 'Add a note… type / for a checklist';
