import { useRef, type RefObject } from 'react';
import type { NoteEditorHandle } from './types';

interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  nativeEvent?: { isComposing?: boolean };
  preventDefault: () => void;
}

/**
 * Keys typed into a title between asking for its note and the note editor taking the focus are
 * the note's: the editor loads on first use, and on a busy machine it came well after the first
 * keys, which went on the end of the title.
 *
 * `begin` as the note opens; `take` from the title's keydown answers whether the key went to the
 * note; `arrive` when the editor takes the focus puts what was typed at its end; `end` as the title
 * is left or saved answers what was typed for an editor that never came.
 */
export function useNoteTypeAhead(editor: RefObject<NoteEditorHandle | null>) {
  const opening = useRef(false);
  const typed = useRef('');
  const end = () => {
    opening.current = false;
    const text = typed.current;
    typed.current = '';
    return text;
  };
  return {
    begin: () => {
      opening.current = true;
      typed.current = '';
    },
    take: (event: KeyLike): boolean => {
      if (!opening.current || event.ctrlKey || event.metaKey || event.altKey || event.nativeEvent?.isComposing) {
        return false;
      }
      if (event.key === 'Backspace') typed.current = [...typed.current].slice(0, -1).join('');
      else if ([...event.key].length === 1) typed.current += event.key;
      else return false;
      event.preventDefault();
      return true;
    },
    arrive: () => {
      const text = end();
      if (text === '') return;
      // The editor takes the focus while it is being set up, before its handle is given out.
      queueMicrotask(() => {
        const target = editor.current?.editor;
        if (target && !target.isDestroyed) target.chain().focus('end').insertContent({ type: 'text', text }).run();
      });
    },
    end,
  };
}
