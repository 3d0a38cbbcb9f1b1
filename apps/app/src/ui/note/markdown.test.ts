// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { Editor, type JSONContent } from '@tiptap/core';
import { normaliseNote } from '@/domain';
import { noteExtensions } from './extensions';
import { countChecklist } from './checklist';

const editors: Editor[] = [];
afterEach(() => {
  while (editors.length) editors.pop()?.destroy();
});

function fromJson(content: JSONContent[]): Editor {
  const editor = new Editor({ extensions: noteExtensions(), content: { type: 'doc', content } });
  editors.push(editor);
  return editor;
}

function fromMarkdown(text: string): Editor {
  const editor = new Editor({ extensions: noteExtensions(), content: text, contentType: 'markdown' });
  editors.push(editor);
  return editor;
}

/** What the editor commits for a document. */
const written = (content: JSONContent[]) => normaliseNote(fromJson(content).getMarkdown());
/** The document the editor shows for a note, without the trailing empty paragraph it keeps for typing. */
const read = (text: string) => {
  const content = fromMarkdown(text).getJSON().content ?? [];
  const last = content[content.length - 1];
  const trailing = content.length > 1 && last?.type === 'paragraph' && !last.content?.length;
  return trailing ? content.slice(0, -1) : content;
};

const text = (value: string, marks?: string[]): JSONContent =>
  marks ? { type: 'text', text: value, marks: marks.map((type) => ({ type })) } : { type: 'text', text: value };
const p = (...content: (JSONContent | string)[]): JSONContent =>
  content.length ? { type: 'paragraph', content: content.map((c) => (typeof c === 'string' ? text(c) : c)) } : { type: 'paragraph' };
const li = (...content: JSONContent[]): JSONContent => ({ type: 'listItem', content });
const bullets = (...items: JSONContent[]): JSONContent => ({ type: 'bulletList', content: items });
const numbered = (start: number, ...items: JSONContent[]): JSONContent => ({ type: 'orderedList', attrs: { start, type: null }, content: items });
const task = (checked: boolean, ...content: JSONContent[]): JSONContent => ({ type: 'taskItem', attrs: { checked }, content });
const tasks = (...items: JSONContent[]): JSONContent => ({ type: 'taskList', content: items });
const br: JSONContent = { type: 'hardBreak' };

describe('written form', () => {
  it.each<[string, JSONContent[], string]>([
    ['paragraphs', [p('one'), p('two')], 'one\n\ntwo'],
    ['hard line break', [p('a', br, 'b')], 'a  \nb'],
    ['marks', [p(text('b', ['bold']), ' ', text('i', ['italic']), ' ', text('s', ['strike']))], '**b** *i* ~~s~~'],
    ['inline code with a backtick', [p(text('a`b', ['code']))], '``a`b``'],
    ['inline code starting with a backtick', [p(text('`x', ['code']))], '`` `x ``'],
    ['inline code keeps its text unescaped', [p(text('*<&', ['code']))], '`*<&`'],
    ['escaped plain text', [p('2 * 3 < 4 & [a] _b_ ~c~ `d` \\')], '2 \\* 3 &lt; 4 &amp; \\[a\\] \\_b\\_ \\~c\\~ \\`d\\` \\\\'],
    ['checklist', [tasks(task(true, p('done')), task(false, p('open')))], '- [x] done\n- [ ] open'],
    ['numbered from 3 with a nested list', [numbered(3, li(p('a'), bullets(li(p('x')))), li(p('b')))], '3. a\n   - x\n4. b'],
    ['bulleted item with a second paragraph', [bullets(li(p('a'), p('more')))], '- a\n\n  more'],
    ['checklist item continued on a second line', [tasks(task(false, p('a', br, 'b')))], '- [ ] a  \n  b'],
    ['empty paragraphs in a row', [p('x'), p(), p(), p('y')], 'x\n\n\n\n&nbsp;\n\ny'],
    ['only empty paragraphs', [p(), p(), p()], ''],
    ['only non-breaking spaces', [p('\u00a0\u00a0')], ''],
    ['empty nested item', [bullets(li(p('a'), bullets(li(p()))))], '- a\n  - &nbsp;'],
    ['link with a title', [p({ type: 'text', text: 'site', marks: [{ type: 'link', attrs: { href: 'https://example.com', title: 'T' } }] })], '[site](https://example.com "T")'],
  ])('%s', (_name, content, expected) => {
    expect(written(content)).toBe(expected);
  });

  it('a checklist with the first of two items ticked shows 1/2 on the row badge', () => {
    const note = written([tasks(task(true, p('a')), task(false, p('b')))]);
    expect(note.split('\n')).toEqual(['- [x] a', '- [ ] b']);
    expect(countChecklist(note)).toEqual({ done: 1, total: 2 });
  });
});

describe('reading', () => {
  it.each<[string, string, JSONContent[]]>([
    ['checklist markers', '* [X] up\n+ [ ] down', [tasks(task(true, p('up')), task(false, p('down')))]],
    ['numbered with a closing parenthesis keeps its start', '7) a\n8) b', [numbered(7, li(p('a')), li(p('b')))]],
    ['character references', 'a &amp; b &lt; c &gt; d &quot;e&quot; &#65;&#x42;', [p('a & b < c > d "e" AB')]],
    ['a non-breaking-space paragraph', 'x\n\n\u00a0\n\ny', [p('x'), p(), p('y')]],
    ['escapes', '\\*not bold\\*', [p('*not bold*')]],
  ])('%s', (_name, note, expected) => {
    expect(read(note)).toEqual(expected);
  });
});

describe('round trip', () => {
  it.each<[string, JSONContent[]]>([
    ['one empty paragraph between text', [p('x'), p(), p('y')]],
    ['two empty paragraphs between text', [p('x'), p(), p(), p('y')]],
    ['leading empty paragraph', [p(), p('y')]],
    ['typed markup characters', [p('a * b < c & d > e [f] _g_ ~h~ `i` \\j')]],
    ['a literal entity text', [p('&nbsp; and &amp;')]],
    ['empty top-level bulleted item', [bullets(li(p()))]],
    ['empty top-level bulleted item before text', [bullets(li(p())), p('z')]],
    ['empty numbered item', [numbered(3, li(p()))]],
    ['empty checklist item', [tasks(task(false, p()))]],
    ['empty checked checklist item between others', [tasks(task(false, p('a')), task(true, p()), task(false, p('c')))]],
    ['empty nested checklist item', [tasks(task(false, p('a'), tasks(task(true, p()))))]],
    ['nested lists of every kind', [tasks(task(true, p('a'), bullets(li(p('b'), numbered(2, li(p('c')))))))]],
    ['hard breaks in a checklist', [tasks(task(false, p('a', br, 'b')))]],
    ['paragraph text that reads as a heading', [p('# not a heading')]],
    ['paragraph text that reads as a rule', [p('---')]],
  ])('%s', (_name, content) => {
    const note = written(content);
    expect(read(note)).toEqual(content);
  });
});

describe('notes with blocks the editor does not hold', () => {
  it.each([
    ['heading', '# Plan\n\nbody', '# Plan'],
    ['block quote', '> quoted\n> more', '> quoted'],
    ['fenced code', '```js\nconst a = 1;\n```', 'const a = 1;'],
    ['indented code', 'intro\n\n    indented line', 'indented line'],
    ['rule', 'above\n\n***\n\nbelow', '***'],
    ['table', '| a | b |\n|---|---|\n| 1 | 2 |', '| 1 | 2 |'],
  ])('%s: shown, and kept when the note is written again', (_name, note, visible) => {
    const editor = fromMarkdown(note);
    expect(editor.getText()).toContain(visible);
    editor.commands.insertContentAt(editor.state.doc.content.size, { type: 'paragraph', content: [text('added')] });
    const again = normaliseNote(editor.getMarkdown());
    const reread = fromMarkdown(again);
    expect(reread.getText()).toContain(visible);
    expect(reread.getText()).toContain('added');
    // writing it once more changes nothing: the text settles instead of growing
    expect(normaliseNote(reread.getMarkdown())).toBe(again);
  });
});
