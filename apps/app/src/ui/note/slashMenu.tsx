import { useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore } from 'react';
import { createPortal } from 'react-dom';
import { Extension, type Editor } from '@tiptap/core';
import { PluginKey } from '@tiptap/pm/state';
import { Suggestion, exitSuggestion, type SuggestionProps } from '@tiptap/suggestion';
import { List, ListChecks, ListOrdered, Type, type LucideIcon } from 'lucide-react';
import { cn } from '../cn';
import { filterSlashItems, slashOptionId, type SlashItem, type SlashItemKind } from './slash';

export const SLASH_KEY = new PluginKey('noteSlashCommand');

export interface SlashMenuView {
  items: SlashItem[];
  index: number;
  /** Where the "/" and its query sit on screen. */
  rect: DOMRect | null;
  /** The surrounding dialog, so the menu stays inside it, or the page body. */
  container: HTMLElement;
}

const sameItems = (a: readonly SlashItem[], b: readonly SlashItem[]) =>
  a.length === b.length && a.every((item, i) => item.kind === b[i]?.kind);

/** Where to anchor the menu; a view that cannot measure (not laid out yet) gives none. */
function caretRect(props: SuggestionProps<SlashItem, SlashItem>): DOMRect | null {
  try {
    return props.clientRect?.() ?? null;
  } catch {
    return null;
  }
}

/** The open menu of one editor: fed by the suggestion plugin, read by the menu's view. */
export class SlashMenuStore {
  private view: SlashMenuView | null = null;
  private command: ((item: SlashItem) => void) | null = null;
  private readonly listeners = new Set<() => void>();

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  get = (): SlashMenuView | null => this.view;

  show(props: SuggestionProps<SlashItem, SlashItem>): void {
    // While the items are being fetched the plugin reports none; the shown ones stay meanwhile.
    const items = props.loading && this.view ? this.view.items : props.items;
    const keep = this.view !== null && sameItems(this.view.items, items);
    const dom = props.editor.view.dom;
    this.command = props.command;
    this.view = {
      items,
      index: keep && this.view ? this.view.index : 0,
      rect: caretRect(props),
      container: dom.closest<HTMLElement>('[role="dialog"]') ?? dom.ownerDocument.body,
    };
    this.emit();
  }

  hide(): void {
    if (this.view === null) return;
    this.view = null;
    this.command = null;
    this.emit();
  }

  highlight(index: number): void {
    if (!this.view || index === this.view.index) return;
    this.view = { ...this.view, index };
    this.emit();
  }

  choose(index = this.view?.index ?? 0): void {
    const item = this.view?.items[index];
    if (item && this.command) this.command(item);
  }

  /** Keys while the menu is open; false lets the key through. */
  key(event: KeyboardEvent): boolean {
    const view = this.view;
    if (!view || view.items.length === 0 || event.isComposing) return false;
    const count = view.items.length;
    switch (event.key) {
      case 'ArrowDown':
        this.highlight((view.index + 1) % count);
        return true;
      case 'ArrowUp':
        this.highlight((view.index - 1 + count) % count);
        return true;
      case 'Enter':
      case 'Tab':
        this.choose();
        return true;
      default:
        return false;
    }
  }

  private emit(): void {
    for (const listener of this.listeners) listener();
  }
}

/** "/" at the start of a block or after a blank opens the menu of block kinds. */
export function slashCommand(store: SlashMenuStore) {
  return Extension.create({
    name: 'noteSlashCommand',
    addProseMirrorPlugins() {
      return [
        Suggestion<SlashItem, SlashItem>({
          editor: this.editor,
          pluginKey: SLASH_KEY,
          char: '/',
          allowSpaces: false,
          allowedPrefixes: [' '],
          decorationClass: 'note-slash-query',
          items: ({ query }) => filterSlashItems(query),
          command: ({ editor, range, props }) => {
            props.apply(editor.chain().focus().deleteRange(range)).run();
          },
          render: () => ({
            onStart: (props) => store.show(props),
            onUpdate: (props) => store.show(props),
            onKeyDown: ({ event }) => store.key(event),
            onExit: () => store.hide(),
          }),
        }),
      ];
    },
  });
}

const ICONS: Record<SlashItemKind, LucideIcon> = {
  checklist: ListChecks,
  bulleted: List,
  numbered: ListOrdered,
  text: Type,
};

/** The floating list box under the caret. */
export function SlashMenu({ store, editor }: { store: SlashMenuStore; editor: Editor | null }) {
  const view = useSyncExternalStore(store.subscribe, store.get, store.get);
  const listRef = useRef<HTMLDivElement>(null);
  const [position, setPosition] = useState<{ left: number; top: number } | null>(null);
  const open = view !== null && view.items.length > 0;
  const active = open ? slashOptionId(view.index) : undefined;

  // The editor keeps the focus, so it carries the highlighted option for assistive technology.
  useEffect(() => {
    const dom = editor?.isDestroyed === false ? editor.view.dom : null;
    if (!dom) return;
    if (active) dom.setAttribute('aria-activedescendant', active);
    else dom.removeAttribute('aria-activedescendant');
  }, [editor, active]);

  // Escape must close the menu without reaching a surrounding dialog, which listens on the document
  // in the capture phase; the window sees the key first.
  useEffect(() => {
    if (!open || !editor || editor.isDestroyed) return;
    const dom = editor.view.dom;
    const win = dom.ownerDocument.defaultView;
    if (!win) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.isComposing || !dom.contains(event.target as Node)) return;
      event.preventDefault();
      event.stopPropagation();
      exitSuggestion(editor.view, SLASH_KEY);
    };
    win.addEventListener('keydown', onKey, true);
    return () => win.removeEventListener('keydown', onKey, true);
  }, [open, editor]);

  useLayoutEffect(() => {
    const list = listRef.current;
    if (!open || !list) return;
    const rect = view.rect;
    const parent = (list.offsetParent as HTMLElement | null) ?? view.container;
    const box = parent.getBoundingClientRect();
    setPosition({
      left: (rect?.left ?? 0) - box.left - parent.clientLeft + parent.scrollLeft,
      top: (rect?.bottom ?? 0) + 4 - box.top - parent.clientTop + parent.scrollTop,
    });
  }, [open, view]);

  if (!open) return null;
  return createPortal(
    <div
      ref={listRef}
      role="listbox"
      aria-label="Turn into"
      aria-activedescendant={active}
      data-slot="note-slash-menu"
      className="bg-popover text-popover-foreground absolute z-[60] w-[208px] rounded-lg border p-1 shadow-md"
      style={{ left: position?.left ?? 0, top: position?.top ?? 0, visibility: position ? 'visible' : 'hidden' }}
    >
      {view.items.map((item, index) => {
        const Icon = ICONS[item.kind];
        return (
          <div
            key={item.kind}
            id={slashOptionId(index)}
            role="option"
            aria-selected={index === view.index}
            className={cn(
              'flex cursor-default items-center gap-2 rounded-md px-2 py-1.5 text-sm select-none',
              index === view.index && 'bg-accent text-accent-foreground',
            )}
            onMouseDown={(event) => event.preventDefault()}
            onMouseMove={() => store.highlight(index)}
            onClick={() => store.choose(index)}
          >
            <Icon aria-hidden className="text-muted-foreground size-4 shrink-0" />
            {item.title}
          </div>
        );
      })}
    </div>,
    view.container,
  );
}
