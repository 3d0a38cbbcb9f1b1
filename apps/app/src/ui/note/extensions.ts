import { Extension, type AnyExtension, type JSONContent, type MarkdownToken } from '@tiptap/core';
import StarterKit from '@tiptap/starter-kit';
import { ListItem, TaskItem, TaskList } from '@tiptap/extension-list';
import { Placeholder } from '@tiptap/extensions';
import { Markdown } from '@tiptap/markdown';

import { DEFAULT_PLACEHOLDER } from './types';

/** Written after an empty item's prefix, so that the bare marker is not read as something else. */
const EMPTY_ITEM_TEXT = '&nbsp;';
const NBSP = '\u00A0';

const isEmptyMarker = (text: string | undefined) => {
  const trimmed = (text ?? '').trim();
  return trimmed === EMPTY_ITEM_TEXT || (text ?? '').replace(/[ \t\n]/g, '') === NBSP;
};

function leadingParagraphEmpty(node: JSONContent): boolean {
  const first = node.content?.[0];
  return first?.type === 'paragraph' && (first.content?.length ?? 0) === 0;
}

/** Puts the empty-item text after the prefix of an item whose first paragraph is empty. */
function markEmptyItem(output: string, prefix: string): string {
  if (!output.startsWith(prefix) || output.startsWith(prefix + EMPTY_ITEM_TEXT)) return output;
  return prefix + EMPTY_ITEM_TEXT + output.slice(prefix.length);
}

function emptyLeadingParagraph(node: JSONContent): JSONContent {
  const [, ...rest] = node.content ?? [];
  return { ...node, content: [{ type: 'paragraph', content: [] }, ...rest] };
}

/**
 * Bulleted and numbered items. A bare marker at the top level ("-", "1.") does not read back as an
 * empty item once blanks after it are trimmed or a blank line follows it, so every empty item,
 * not only a nested one, is written with "&nbsp;", and that text reads back as an empty item.
 */
const NoteListItem = ListItem.extend({
  renderMarkdown(node, helpers, context) {
    const output: string = this.parent?.(node, helpers, context) ?? '';
    if (!leadingParagraphEmpty(node)) return output;
    const prefix = /^(?:- |\d+\. )/.exec(output)?.[0];
    return prefix ? markEmptyItem(output, prefix) : output;
  },
  parseMarkdown(token, helpers) {
    const parsed = this.parent?.(token, helpers);
    const first = token.tokens?.[0];
    if (parsed && !Array.isArray(parsed) && first?.type === 'text' && isEmptyMarker(first.raw)) {
      return emptyLeadingParagraph(parsed);
    }
    return parsed ?? [];
  },
});

/** Checklist items: the same empty-item rule as other list items, at every level. */
const NoteTaskItem = TaskItem.extend({
  renderMarkdown(node, helpers, context) {
    const output: string = this.parent?.(node, helpers, context) ?? '';
    if (!leadingParagraphEmpty(node)) return output;
    return markEmptyItem(output, node.attrs?.checked ? '- [x] ' : '- [ ] ');
  },
  parseMarkdown(token, helpers) {
    const parsed = this.parent?.(token, helpers);
    if (parsed && !Array.isArray(parsed) && isEmptyMarker(token.text)) return emptyLeadingParagraph(parsed);
    return parsed ?? [];
  },
}).configure({ nested: true });

/**
 * Blocks the note does not hold (headings, quotes, code blocks, rules, tables) may come from other
 * writers. They are shown as paragraphs of their own source lines, so the text stays visible and
 * survives the next commit instead of vanishing.
 */
function sourceParagraph(token: MarkdownToken): JSONContent {
  const lines = (token.raw ?? '').replace(/\n+$/, '').split('\n');
  const content: JSONContent[] = [];
  lines.forEach((line, index) => {
    if (index > 0) content.push({ type: 'hardBreak' });
    const text = line.replace(/[ \t]+$/, '');
    if (text !== '') content.push({ type: 'text', text });
  });
  return { type: 'paragraph', content };
}

const SOURCE_TOKENS = ['heading', 'blockquote', 'code', 'hr', 'table'] as const;

const sourceBlocks: AnyExtension[] = SOURCE_TOKENS.map((tokenName) =>
  Extension.create({
    name: `noteSource_${tokenName}`,
    markdownTokenName: tokenName,
    parseMarkdown: (token: MarkdownToken) => sourceParagraph(token),
  }),
);

/** The note's schema and Markdown conversion; the placeholder may be read afresh on every update. */
export function noteExtensions(placeholder: string | (() => string) = DEFAULT_PLACEHOLDER): AnyExtension[] {
  const placeholderText = typeof placeholder === 'function' ? placeholder : () => placeholder;
  return [
    StarterKit.configure({
      heading: false,
      blockquote: false,
      codeBlock: false,
      horizontalRule: false,
      underline: false,
      dropcursor: false,
      listItem: false,
      link: {
        openOnClick: false,
        autolink: true,
        linkOnPaste: true,
        HTMLAttributes: { rel: 'noopener noreferrer nofollow', target: null },
      },
    }),
    NoteListItem,
    TaskList,
    NoteTaskItem,
    Placeholder.configure({ placeholder: () => placeholderText(), showOnlyCurrent: true, includeChildren: false }),
    ...sourceBlocks,
    Markdown.configure({ indentation: { style: 'space', size: 2 } }),
  ];
}
