import { Extension, type AnyExtension, type JSONContent, type MarkdownToken } from '@tiptap/core';
import StarterKit from '@tiptap/starter-kit';
import Link from '@tiptap/extension-link';
import Document from '@tiptap/extension-document';
import Paragraph from '@tiptap/extension-paragraph';
import { BulletList, ListItem, OrderedList, TaskItem, TaskList } from '@tiptap/extension-list';
import { Placeholder } from '@tiptap/extensions';
import { Markdown } from '@tiptap/markdown';
import { Marked } from 'marked';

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

type ParseHelpers = {
  parseInline: (tokens: MarkdownToken[]) => JSONContent[];
  parseChildren: (tokens: MarkdownToken[]) => JSONContent[];
};

/** Links live only for these schemes; any other address is dropped when a note is read. */
const SAFE_LINK = /^(?:https?:\/\/|mailto:)/i;
export const isSafeLink = (href: string | null | undefined): boolean => SAFE_LINK.test((href ?? '').trim());

const BARE_MARKER = /^\[([ xX])\]$/;

const LIST_TYPES = new Set(['bulletList', 'orderedList', 'taskList']);
const ITEM_TYPES = new Set(['listItem', 'taskItem']);

function isTaskToken(item: MarkdownToken): boolean {
  return Boolean((item as { task?: boolean }).task) || BARE_MARKER.test((item.text ?? '').trim());
}

function checkedOf(item: MarkdownToken): boolean {
  if ((item as { task?: boolean }).task) return Boolean((item as { checked?: boolean }).checked);
  return /x/i.test(BARE_MARKER.exec((item.text ?? '').trim())?.[1] ?? '');
}

const isEmptyParagraph = (node: JSONContent | undefined) =>
  node?.type === 'paragraph' &&
  (node.content ?? []).every(
    (child) => child.type === 'text' && (child.text ?? '').replace(/&nbsp;|[ \t\n\u00a0]/g, '') === '',
  );

/** The blocks of one list item: its first line as a paragraph, then what is nested under it. */
function itemBlocks(item: MarkdownToken, helpers: ParseHelpers): JSONContent[] {
  const blocks: JSONContent[] = [];
  const bare = !(item as { task?: boolean }).task && BARE_MARKER.test((item.text ?? '').trim());
  for (const token of item.tokens ?? []) {
    if (token.type === 'checkbox' || token.type === 'space') continue;
    if (bare && token.type === 'text') continue;
    if (token.type === 'list') blocks.push(...parseNoteList(token, helpers));
    else if (token.type === 'text')
      blocks.push({ type: 'paragraph', content: helpers.parseInline(token.tokens ?? [token]) });
    else if (token.type === 'heading')
      blocks.push({ type: 'paragraph', content: helpers.parseInline(token.tokens ?? []) });
    else blocks.push(...helpers.parseChildren([token]));
  }
  // The first paragraph written as "&nbsp;" is an empty item; one after a nested list is an empty
  // paragraph between lists.
  blocks.forEach((block, index) => {
    const marked = index === 0 || LIST_TYPES.has(blocks[index - 1]?.type ?? '');
    if (marked && block.type === 'paragraph' && isEmptyParagraph(block))
      blocks[index] = { type: 'paragraph', content: [] };
  });
  if (blocks[0]?.type !== 'paragraph') blocks.unshift({ type: 'paragraph', content: [] });
  return blocks;
}

/**
 * A Markdown list as the note holds it. Items with a checkbox, numbered or not, make checklists;
 * a bare "[ ]" item is an empty checklist item; a list whose items change kind part way splits into
 * lists of one kind each, so what another writer meant as a checklist stays one.
 */
function parseNoteList(token: MarkdownToken, helpers: ParseHelpers): JSONContent[] {
  const items = (token.items ?? []) as MarkdownToken[];
  const ordered = Boolean((token as { ordered?: boolean }).ordered);
  const start = Number((token as { start?: number | string }).start) || 1;
  const lists: JSONContent[] = [];
  let index = 0;
  while (index < items.length) {
    const task = isTaskToken(items[index]!);
    const first = index;
    while (index < items.length && isTaskToken(items[index]!) === task) index += 1;
    const run = items.slice(first, index);
    if (task) {
      lists.push({
        type: 'taskList',
        content: run.map((item) => ({
          type: 'taskItem',
          attrs: { checked: checkedOf(item) },
          content: itemBlocks(item, helpers),
        })),
      });
    } else {
      const content = run.map((item) => ({ type: 'listItem', content: itemBlocks(item, helpers) }));
      lists.push(
        ordered
          ? { type: 'orderedList', attrs: { start: start + first, type: null }, content }
          : { type: 'bulletList', content },
      );
    }
  }
  return lists;
}

/**
 * Two lists of one kind side by side would read back as one: the second is written with the other
 * marker ("*" for "-", ")" for "."), which starts a new list.
 */
function afterSameList(output: string, node: JSONContent, previous: JSONContent | null | undefined): string {
  if (previous?.type !== node.type) return output;
  if (node.type === 'orderedList') return output.replace(/^(\d+)\. /gm, '$1) ');
  return output.replace(/^- /gm, '* ');
}

const NoteBulletList = BulletList.extend({
  parseMarkdown: (token, helpers) => (token.type === 'list' ? parseNoteList(token, helpers as ParseHelpers) : []),
  renderMarkdown(node, helpers, context) {
    return afterSameList(this.parent?.(node, helpers, context) ?? '', node, context?.previousNode);
  },
});

// Every list is read by the bulleted list's rule above, from marked's own list tokens: the ordered
// list and the checklist neither tokenize nor read Markdown themselves.
const NoteOrderedList = OrderedList.extend({
  markdownTokenizer: null as never,
  parseMarkdown: null as never,
  renderMarkdown(node, helpers, context) {
    return afterSameList(this.parent?.(node, helpers, context) ?? '', node, context?.previousNode);
  },
});

const NoteTaskList = TaskList.extend({
  markdownTokenizer: null as never,
  parseMarkdown: null as never,
  renderMarkdown(node, helpers, context) {
    return afterSameList(this.parent?.(node, helpers, context) ?? '', node, context?.previousNode);
  },
});

/** Inside a list item, an empty paragraph after a nested list is written "&nbsp;", as at the top. */
const NoteParagraph = Paragraph.extend({
  renderMarkdown(node, helpers, context) {
    const empty = !(node.content ?? []).length;
    if (empty && ITEM_TYPES.has(context?.parentType ?? '') && LIST_TYPES.has(context?.previousNode?.type ?? '')) {
      return EMPTY_ITEM_TEXT;
    }
    return this.parent?.(node, helpers, context) ?? '';
  },
});

/**
 * An empty paragraph right after a list is written "&nbsp;", or Markdown would fold it into the
 * list (or join the lists around it). The editor's trailing empty paragraph stays empty.
 */
const NoteDocument = Document.extend({
  renderMarkdown(node, helpers) {
    const content = node.content ?? [];
    return content
      .map((child, index) => {
        const last = index === content.length - 1;
        const afterList = LIST_TYPES.has(content[index - 1]?.type ?? '');
        if (!last && afterList && child.type === 'paragraph' && !(child.content ?? []).length) return EMPTY_ITEM_TEXT;
        return helpers.renderChild?.(child, index) ?? '';
      })
      .join('\n\n');
  },
});

/** A link destination that Markdown would cut (a space, a parenthesis, an angle bracket) goes in angle brackets. */
function linkDestination(href: string): string {
  if (href !== '' && !/[\s()<>]/.test(href)) return href;
  return `<${href.replace(/[\\<>]/g, (c) => `\\${c}`)}>`;
}

const toolkitAutoLink: (url: string) => boolean = Link.options.shouldAutoLink ?? (() => true);

const NoteLink = Link.extend({
  parseMarkdown(token, helpers) {
    const text = helpers.parseInline(token.tokens ?? []);
    if (!isSafeLink(token.href)) return text;
    return helpers.applyMark('link', text, { href: token.href, title: token.title || null });
  },
  renderMarkdown(node, helpers) {
    const href: string = node.attrs?.href ?? '';
    const title: string = node.attrs?.title ?? '';
    const text = helpers.renderChildren(node);
    const destination = linkDestination(href);
    return title
      ? `[${text}](${destination} "${title.replace(/[\\"]/g, (c) => `\\${c}`)}")`
      : `[${text}](${destination})`;
  },
});

/**
 * The Markdown reader of notes: HTML from other writers is not interpreted (no tag turns into
 * formatting, no image or script block swallows the text), it stays as the text it is.
 */
function noteMarked(): Marked {
  const marked = new Marked({ gfm: true });
  marked.use({ tokenizer: { html: () => undefined, tag: () => undefined } });
  return marked;
}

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
      bulletList: false,
      orderedList: false,
      document: false,
      paragraph: false,
      link: false,
    }),
    NoteDocument,
    NoteParagraph,
    NoteBulletList,
    NoteOrderedList,
    NoteLink.configure({
      openOnClick: false,
      autolink: true,
      linkOnPaste: true,
      HTMLAttributes: { rel: 'noopener noreferrer nofollow', target: null },
      isAllowedUri: (url) => isSafeLink(url),
      // The toolkit's own rule (no bare host names or addresses), and only the schemes above.
      shouldAutoLink: (url) => toolkitAutoLink(url) && (!/^[a-z][a-z0-9+.-]*:/i.test(url) || isSafeLink(url)),
    }),
    NoteListItem,
    NoteTaskList,
    NoteTaskItem,
    Placeholder.configure({ placeholder: () => placeholderText(), showOnlyCurrent: true, includeChildren: false }),
    ...sourceBlocks,
    Markdown.configure({ marked: noteMarked() as never, indentation: { style: 'space', size: 2 } }),
  ];
}
