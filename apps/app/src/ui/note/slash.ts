import type { ChainedCommands } from '@tiptap/core';

export type SlashItemKind = 'checklist' | 'bulleted' | 'numbered' | 'text';

export interface SlashItem {
  kind: SlashItemKind;
  title: string;
  keywords: readonly string[];
  /** Adds the item's change of the current block to a command chain. */
  apply: (chain: ChainedCommands) => ChainedCommands;
}

export const SLASH_ITEMS: readonly SlashItem[] = [
  {
    kind: 'checklist',
    title: 'Checklist',
    keywords: ['checklist', 'todo', 'task', 'check', 'box'],
    apply: (chain) => chain.toggleTaskList(),
  },
  {
    kind: 'bulleted',
    title: 'Bulleted list',
    keywords: ['bullet', 'list', 'unordered', 'ul'],
    apply: (chain) => chain.toggleBulletList(),
  },
  {
    kind: 'numbered',
    title: 'Numbered list',
    keywords: ['numbered', 'ordered', 'list', 'ol', '1'],
    apply: (chain) => chain.toggleOrderedList(),
  },
  {
    kind: 'text',
    title: 'Text',
    keywords: ['text', 'paragraph', 'plain'],
    // Lifts the block out of any list, leaving plain paragraphs.
    apply: (chain) => chain.clearNodes(),
  },
];

/** The items offered for a query: all for none, else by title substring or keyword prefix, any case. */
export function filterSlashItems(query: string): SlashItem[] {
  const q = query.toLowerCase();
  if (q === '') return [...SLASH_ITEMS];
  return SLASH_ITEMS.filter(
    (item) => item.title.toLowerCase().includes(q) || item.keywords.some((keyword) => keyword.startsWith(q)),
  );
}

export const slashOptionId = (index: number) => `note-slash-${index}`;
