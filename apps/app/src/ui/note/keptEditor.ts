import type { Editor } from '@tiptap/core';
import { EditorState } from '@tiptap/pm/state';
import type { SlashMenuStore } from './slashMenu';

/** What the editor reports, to whichever control shows it at the time. */
export interface EditorEvents {
  update(markdown: string): void;
  focus(): void;
  blur(): void;
  placeholder(): string;
}

/** An editor with what was built into it: its slash menu's store and the route of its events. */
export interface EditorSlot {
  editor: Editor;
  slash: SlashMenuStore;
  events: { current: EditorEvents | null };
}

// One parked editor per name. Building an editor costs far more than loading new content into
// one, and in the desktop shell's web view every build leaves native memory behind.
const parked = new Map<string, EditorSlot>();

/** The editor parked under this name, or a new one when none is free. */
export function takeEditor(name: string, build: () => EditorSlot): EditorSlot {
  const slot = parked.get(name);
  parked.delete(name);
  return slot && !slot.editor.isDestroyed ? slot : build();
}

/** Parks an editor that is off screen for the next control of this name; a spare one is destroyed. */
export function parkEditor(name: string, slot: EditorSlot): void {
  slot.events.current = null;
  if (slot.editor.isDestroyed) return;
  if (parked.has(name)) {
    slot.editor.destroy();
    return;
  }
  parked.set(name, slot);
}

/** Loads a text as if the editor were new: no undo back into what it held before. */
export function loadFresh(editor: Editor, markdown: string): void {
  editor.commands.setContent(markdown, { contentType: 'markdown', emitUpdate: false });
  const { doc, plugins } = editor.state;
  editor.view.updateState(EditorState.create({ doc, plugins }));
}
