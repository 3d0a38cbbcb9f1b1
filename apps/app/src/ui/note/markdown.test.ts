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
  content.length
    ? { type: 'paragraph', content: content.map((c) => (typeof c === 'string' ? text(c) : c)) }
    : { type: 'paragraph' };
const li = (...content: JSONContent[]): JSONContent => ({ type: 'listItem', content });
const bullets = (...items: JSONContent[]): JSONContent => ({ type: 'bulletList', content: items });
const numbered = (start: number, ...items: JSONContent[]): JSONContent => ({
  type: 'orderedList',
  attrs: { start, type: null },
  content: items,
});
const task = (checked: boolean, ...content: JSONContent[]): JSONContent => ({
  type: 'taskItem',
  attrs: { checked },
  content,
});
const tasks = (...items: JSONContent[]): JSONContent => ({ type: 'taskList', content: items });
const br: JSONContent = { type: 'hardBreak' };
const link = (value: string, href: string): JSONContent => ({
  type: 'text',
  text: value,
  marks: [
    { type: 'link', attrs: { class: null, href, rel: 'noopener noreferrer nofollow', target: null, title: null } },
  ],
});
/** A note from another writer, read and written back by the editor. */
const rewritten = (note: string) => written(read(note));

describe('written form', () => {
  it.each<[string, JSONContent[], string]>([
    ['paragraphs', [p('one'), p('two')], 'one\n\ntwo'],
    ['hard line break', [p('a', br, 'b')], 'a  \nb'],
    ['marks', [p(text('b', ['bold']), ' ', text('i', ['italic']), ' ', text('s', ['strike']))], '**b** *i* ~~s~~'],
    ['inline code with a backtick', [p(text('a`b', ['code']))], '``a`b``'],
    ['inline code starting with a backtick', [p(text('`x', ['code']))], '`` `x ``'],
    ['inline code keeps its text unescaped', [p(text('*<&', ['code']))], '`*<&`'],
    [
      'escaped plain text',
      [p('2 * 3 < 4 & [a] _b_ ~c~ `d` \\')],
      '2 \\* 3 &lt; 4 &amp; \\[a\\] \\_b\\_ \\~c\\~ \\`d\\` \\\\',
    ],
    ['checklist', [tasks(task(true, p('done')), task(false, p('open')))], '- [x] done\n- [ ] open'],
    [
      'numbered from 3 with a nested list',
      [numbered(3, li(p('a'), bullets(li(p('x')))), li(p('b')))],
      '3. a\n   - x\n4. b',
    ],
    ['bulleted item with a second paragraph', [bullets(li(p('a'), p('more')))], '- a\n\n  more'],
    ['checklist item continued on a second line', [tasks(task(false, p('a', br, 'b')))], '- [ ] a  \n  b'],
    ['empty paragraphs in a row', [p('x'), p(), p(), p('y')], 'x\n\n\n\n&nbsp;\n\ny'],
    ['only empty paragraphs', [p(), p(), p()], ''],
    ['only non-breaking spaces', [p('\u00a0\u00a0')], ''],
    ['empty nested item', [bullets(li(p('a'), bullets(li(p()))))], '- a\n  - &nbsp;'],
    [
      'link with a title',
      [
        p({
          type: 'text',
          text: 'site',
          marks: [{ type: 'link', attrs: { href: 'https://example.com', title: 'T' } }],
        }),
      ],
      '[site](https://example.com "T")',
    ],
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
    ['checklist markers', '* [X] up\n* [ ] down', [tasks(task(true, p('up')), task(false, p('down')))]],
    // A change of marker starts another list, as Markdown has it.
    ['checklist markers changing', '* [X] up\n+ [ ] down', [tasks(task(true, p('up'))), tasks(task(false, p('down')))]],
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
    ['an empty paragraph between two bulleted lists', [bullets(li(p('a'))), p(), bullets(li(p('b')))]],
    [
      'an empty paragraph between a checklist and a numbered list',
      [tasks(task(false, p('a'))), p(), numbered(1, li(p('b')))],
    ],
    [
      'an empty paragraph between a numbered list and a checklist',
      [numbered(1, li(p('a'))), p(), tasks(task(true, p('b')))],
    ],
    ['an empty paragraph between two checklists', [tasks(task(true, p('a'))), p(), tasks(task(false, p('b')))]],
    ['two empty paragraphs between lists', [bullets(li(p('a'))), p(), p(), tasks(task(false, p('b')))]],
    ['an empty paragraph after a list', [bullets(li(p('a'))), p(), p('after')]],
    [
      'an empty paragraph between two lists inside a bulleted item',
      [bullets(li(p('a'), bullets(li(p('b'))), p(), bullets(li(p('c')))))],
    ],
    [
      'an empty paragraph between two lists inside a checklist item',
      [tasks(task(false, p('a'), tasks(task(true, p('b'))), p(), numbered(1, li(p('c')))))],
    ],
    [
      'two lists side by side inside a numbered item',
      [numbered(1, li(p('a'), bullets(li(p('b'))), bullets(li(p('c')))))],
    ],
    ['two bulleted lists side by side', [bullets(li(p('a'))), bullets(li(p('b')))]],
    ['two numbered lists side by side', [numbered(1, li(p('a'))), numbered(5, li(p('b')))]],
    ['two checklists side by side', [tasks(task(false, p('a'))), tasks(task(true, p('b')))]],
    ['a checklist after a bulleted list', [bullets(li(p('a'))), tasks(task(false, p('b')))]],
    ['a bulleted list after a checklist', [tasks(task(false, p('a'))), bullets(li(p('b')))]],
    [
      'a two-item checklist under a numbered item',
      [numbered(1, li(p('a'), tasks(task(false, p('x')), task(true, p('y')))), li(p('b')))],
    ],
    [
      'a two-item checklist under a numbered item from 9',
      [numbered(9, li(p('a'), tasks(task(true, p('x')), task(false, p('y')))))],
    ],
    [
      'a link whose address ends in a parenthesis',
      [p(link('wiki', 'https://en.wikipedia.org/wiki/Set_(mathematics)'))],
    ],
    ['a link whose address has an unmatched parenthesis', [p(link('odd', 'https://example.com/a)b'))]],
    ['a link whose address holds a space', [p(link('spaced', 'https://example.com/a b'))]],
    ['a mail link', [p(link('write', 'mailto:someone@example.com'))]],
    ['text that looks like HTML', [p('<b>not bold</b> and <script>alert(1)</script>')]],
    ['a paragraph that is only an image tag', [p('<img src="x.png" onerror="alert(1)">')]],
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

describe('notes from other writers', () => {
  it.each<[string, string, JSONContent[]]>([
    ['numbered checklist lines', '1. [x] done\n2. [ ] open', [tasks(task(true, p('done')), task(false, p('open')))]],
    ['a numbered checklist line with a parenthesis', '3) [X] up', [tasks(task(true, p('up')))]],
    ['a trailing bare checklist marker', '- [ ] a\n- [ ]', [tasks(task(false, p('a')), task(false, p()))]],
    ['a bare ticked marker', '- [x]', [tasks(task(true, p()))]],
    ['inline HTML', 'a <b>b</b> c', [p('a <b>b</b> c')]],
    ['only a script block', '<script>alert(1)</script>', [p('<script>alert(1)</script>')]],
    ['only an image tag', '<img src="x.png" onerror="alert(1)">', [p('<img src="x.png" onerror="alert(1)">')]],
    ['an HTML comment', 'a <!-- note --> b', [p('a <!-- note --> b')]],
  ])('%s: read as written, kept as text', (_name, note, expected) => {
    expect(read(note)).toEqual(expected);
    // Written back, it reads the same again.
    expect(read(rewritten(note))).toEqual(expected);
  });

  it.each([
    '1. [x] done\n2. [ ] open',
    '3) [X] up\n4) [ ] down',
    '- [ ] a\n- [ ]',
    '- [x] a\n  - [ ]',
    '* [x]\n+ [ ] b',
  ])('the checklist badge of %j stays the same after the editor writes it', (note) => {
    expect(countChecklist(rewritten(note))).toEqual(countChecklist(note));
  });
});

describe('link safety', () => {
  it.each<[string, string, JSONContent[]]>([
    ['https', '[site](https://example.com/x)', [p(link('site', 'https://example.com/x'))]],
    ['http', '[site](http://example.com)', [p(link('site', 'http://example.com'))]],
    ['mailto', '[mail](mailto:a@example.com)', [p(link('mail', 'mailto:a@example.com'))]],
    ['upper-case scheme', '[site](HTTPS://example.com)', [p(link('site', 'HTTPS://example.com'))]],
    ['javascript', '[click](javascript:alert(1))', [p('click')]],
    ['javascript in capitals', '[click](JavaScript:alert(1))', [p('click')]],
    ['javascript behind an entity', '[click](jav&#x61;script:alert(1))', [p('click')]],
    ['vbscript', '[click](vbscript:msgbox)', [p('click')]],
    ['data', '[pic](data:text/html;base64,PHNjcmlwdD4=)', [p('pic')]],
    ['file', '[f](file:///etc/passwd)', [p('f')]],
    ['no scheme', '[rel](notes/today)', [p('rel')]],
    ['an autolink of another scheme', '<javascript:alert(1)>', [p('javascript:alert(1)')]],
    ['a bold link text', '[**big**](javascript:x)', [p(text('big', ['bold']))]],
  ])('%s', (_name, note, expected) => {
    expect(read(note)).toEqual(expected);
  });

  it.each([
    ['javascript:alert(1)', false],
    ['data:text/html,x', false],
    ['ftp://example.com/f', false],
    ['https://example.com/', true],
    ['mailto:a@example.com', true],
  ])('pasted HTML with a link to %s keeps the link: %s', (href, kept) => {
    const editor = fromJson([p()]);
    editor.commands.setContent(`<p><a href="${href}">x</a></p>`);
    const marks = editor.getJSON().content?.[0]?.content?.[0]?.marks ?? [];
    expect(marks.some((mark) => mark.type === 'link')).toBe(kept);
  });

  it('an unsafe address is gone from the note once the editor writes it', () => {
    expect(rewritten('see [this](javascript:alert(1)) now')).toBe('see this now');
    expect(rewritten('<data:text/html,x>')).toBe('data:text/html,x');
  });
});
