// @vitest-environment jsdom
import { createRef, useState } from 'react';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Dialog, DialogContent, DialogTitle } from '../dialog';
import NoteEditor from './NoteEditor';
import { LazyNoteEditor } from './LazyNoteEditor';
import { QUIET_MS } from './commit';
import type { NoteEditorHandle, NoteEditorProps } from './types';

type Extra = Partial<NoteEditorProps>;

function mount(value = '', extra: Extra = {}) {
  const log: string[] = [];
  const onCommit = vi.fn((text: string) => log.push(`commit:${text}`));
  const onFocusChange = vi.fn((focused: boolean) => log.push(`focus:${focused}`));
  const ref = createRef<NoteEditorHandle>();
  const view = render(
    <NoteEditor ref={ref} value={value} onCommit={onCommit} onFocusChange={onFocusChange} {...extra} />,
  );
  const handle = () => {
    if (!ref.current?.editor) throw new Error('no editor');
    return ref.current;
  };
  const editor = () => handle().editor!;
  const rerender = (next: string) =>
    view.rerender(<NoteEditor ref={ref} value={next} onCommit={onCommit} onFocusChange={onFocusChange} {...extra} />);
  return { ...view, rerender, onCommit, onFocusChange, log, handle, editor };
}

type TestEditor = ReturnType<ReturnType<typeof mount>['editor']>;

/** Types at the caret the way key presses do: one transaction per character. */
const type = (editor: TestEditor, text: string) =>
  act(async () => {
    for (const char of text) editor.commands.insertContent(char);
    // the menu looks its items up asynchronously; a macrotask lets that settle
    await new Promise((resolve) => setImmediate(resolve));
  });

/** Focuses the editor with the caret at the end; the toolkit's own focus command waits for a frame. */
const focusEnd = (editor: TestEditor) =>
  act(() => {
    editor.commands.setTextSelection(editor.state.doc.content.size - 1);
    editor.view.focus();
  });

const blur = (editor: TestEditor) =>
  act(() => {
    editor.view.dom.blur();
  });

const options = () => screen.queryAllByRole('option').map((option) => option.textContent);

// jsdom does no layout; the toolkit measures ranges when it scrolls the caret into view.
if (!('getClientRects' in Range.prototype)) {
  Object.assign(Range.prototype, {
    getClientRects: () => [],
    getBoundingClientRect: () => new DOMRect(),
  });
}

beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] }));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('editing area', () => {
  it('is a labelled multi-line textbox with the default placeholder', async () => {
    mount();
    const box = screen.getByRole('textbox', { name: 'Task note' });
    expect(box).toHaveAttribute('aria-multiline', 'true');
    expect(box.querySelector('[data-placeholder]')).toHaveAttribute(
      'data-placeholder',
      'Add a note… type / for a checklist',
    );
  });

  it('takes a label, placeholder and class from its owner', async () => {
    mount('', { label: 'Note for task 2', placeholder: 'Write here', className: 'min-h-20' });
    const box = screen.getByRole('textbox', { name: 'Note for task 2' });
    expect(box).toHaveClass('min-h-20');
    expect(box.querySelector('[data-placeholder]')).toHaveAttribute('data-placeholder', 'Write here');
  });

  it('follows a changed label and class without being re-created', async () => {
    const ref = createRef<NoteEditorHandle>();
    const onCommit = vi.fn();
    const { rerender } = render(<NoteEditor ref={ref} value="kept" onCommit={onCommit} className="text-sm" />);
    const created = ref.current!.editor;
    rerender(<NoteEditor ref={ref} value="kept" onCommit={onCommit} className="text-base" label="Note" />);
    const box = screen.getByRole('textbox', { name: 'Note' });
    expect(box).toHaveClass('text-base');
    expect(box).not.toHaveClass('text-sm');
    expect(ref.current!.editor).toBe(created);
  });

  it('shows a changed placeholder once the editor updates', async () => {
    const ref = createRef<NoteEditorHandle>();
    const onCommit = vi.fn();
    const { rerender } = render(<NoteEditor ref={ref} value="" onCommit={onCommit} placeholder="First" />);
    rerender(<NoteEditor ref={ref} value="" onCommit={onCommit} placeholder="Second" />);
    act(() => {
      ref.current!.editor!.view.dispatch(ref.current!.editor!.state.tr);
    });
    expect(screen.getByRole('textbox').querySelector('[data-placeholder]')).toHaveAttribute(
      'data-placeholder',
      'Second',
    );
  });

  it('shows the stored note as Markdown', async () => {
    mount('- [x] done\n- [ ] open\n\n**bold** text');
    const box = screen.getByRole('textbox');
    const boxes = box.querySelectorAll<HTMLInputElement>('input[type="checkbox"]');
    expect([...boxes].map((b) => b.checked)).toEqual([true, false]);
    expect(box.querySelector('strong')).toHaveTextContent('bold');
  });

  it('focuses the end of the text when created with autoFocus', async () => {
    vi.useRealTimers(); // the toolkit focuses on the next animation frame
    const { editor } = mount('abc', { autoFocus: true });
    await waitFor(() => expect(editor().isFocused).toBe(true));
    expect(editor().state.selection.from).toBe(editor().state.doc.content.size - 1);
  });
});

describe('commits', () => {
  it('commits once after 600 ms of quiet, a later burst postponing it', async () => {
    const { editor, onCommit } = mount();
    await type(editor(), 'Hello');
    act(() => vi.advanceTimersByTime(QUIET_MS - 100));
    await type(editor(), '!');
    act(() => vi.advanceTimersByTime(QUIET_MS - 1));
    expect(onCommit).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onCommit.mock.calls).toEqual([['Hello!']]);
  });

  it('commits at once on leaving, before the focus change is reported', async () => {
    const { editor, log } = mount();
    focusEnd(editor());
    await type(editor(), 'Hi');
    blur(editor());
    expect(log).toEqual(['focus:true', 'commit:Hi', 'focus:false']);
  });

  it('commits on flush and when removed', async () => {
    const first = mount();
    await type(first.editor(), 'a');
    act(() => first.handle().flush());
    expect(first.onCommit.mock.calls).toEqual([['a']]);
    await type(first.editor(), 'b');
    first.unmount();
    expect(first.onCommit.mock.calls).toEqual([['a'], ['ab']]);
  });

  it('commits the empty text when only empty paragraphs are left', async () => {
    const { editor, onCommit } = mount('note');
    act(() => {
      editor().chain().focus().setContent('<p></p><p></p><p></p>').run();
    });
    act(() => vi.advanceTimersByTime(QUIET_MS));
    expect(onCommit.mock.calls).toEqual([['']]);
  });

  it('a checkbox click commits the ticked item', async () => {
    const { onCommit } = mount('- [ ] a\n- [ ] b');
    const [first] = screen.getByRole('textbox').querySelectorAll<HTMLInputElement>('input[type="checkbox"]');
    act(() => {
      fireEvent.click(first!);
    });
    act(() => vi.advanceTimersByTime(QUIET_MS));
    expect(onCommit.mock.calls).toEqual([['- [x] a\n- [ ] b']]);
  });

  it('commits nothing over 20,000 characters and commits once the text is short enough again', async () => {
    const { editor, onCommit } = mount('start');
    act(() => {
      editor()
        .chain()
        .focus()
        .setContent({
          type: 'doc',
          content: [{ type: 'paragraph', content: [{ type: 'text', text: 'x'.repeat(25_000) }] }],
        })
        .run();
    });
    act(() => vi.advanceTimersByTime(QUIET_MS));
    blur(editor());
    expect(onCommit).not.toHaveBeenCalled();
    act(() => {
      editor().chain().focus().deleteRange({ from: 1, to: 5_001 }).run();
    });
    act(() => vi.advanceTimersByTime(QUIET_MS));
    expect(onCommit.mock.calls).toEqual([['x'.repeat(20_000)]]);
  });

  it('lets the owner consume keys before the editor sees them', async () => {
    const seen: string[] = [];
    const { editor } = mount('ab', {
      onKeyDown: (event) => {
        seen.push(event.key);
        return event.key === 'Enter';
      },
    });
    focusEnd(editor());
    fireEvent.keyDown(screen.getByRole('textbox'), { key: 'Enter' });
    expect(seen).toEqual(['Enter']);
    expect(editor().state.doc.childCount).toBe(1);
  });
});

describe('outside changes', () => {
  it('replaces the content when idle, without committing it back', async () => {
    const { rerender, onCommit } = mount('old');
    rerender('- [x] from another device');
    expect(screen.getByRole('textbox')).toHaveTextContent('from another device');
    act(() => vi.advanceTimersByTime(QUIET_MS));
    expect(onCommit).not.toHaveBeenCalled();
  });

  it('does not replace the text being typed, and still commits it', async () => {
    const { editor, rerender, onCommit } = mount('old');
    focusEnd(editor());
    await type(editor(), ' typed');
    rerender('remote');
    expect(screen.getByRole('textbox')).toHaveTextContent('old typed');
    act(() => vi.advanceTimersByTime(QUIET_MS));
    expect(onCommit.mock.calls).toEqual([['old typed']]);
  });

  it('keeps the content while focused even without a pending change', async () => {
    const { editor, rerender } = mount('old');
    focusEnd(editor());
    rerender('remote');
    expect(screen.getByRole('textbox')).toHaveTextContent('old');
  });

  it('does not undo back to the replaced content', async () => {
    const { editor, rerender, onCommit } = mount('old');
    rerender('remote');
    act(() => {
      editor().chain().focus().undo().run();
    });
    expect(screen.getByRole('textbox')).toHaveTextContent('remote');
    act(() => vi.advanceTimersByTime(QUIET_MS));
    expect(onCommit).not.toHaveBeenCalled();
  });
});

describe('an editor kept under a name', () => {
  function keptControl(name: string, key: string, value: string) {
    const onCommit = vi.fn();
    const ref = createRef<NoteEditorHandle>();
    const element = <NoteEditor key={key} keep={name} ref={ref} value={value} onCommit={onCommit} />;
    return { element, onCommit, editor: () => ref.current!.editor! };
  }

  it('passes to the next control of its name, which loads its own note as new', async () => {
    const first = keptControl('next', 'a', 'First note');
    const view = render(first.element);
    const box = screen.getByRole('textbox');
    focusEnd(first.editor());
    await type(first.editor(), '!');

    const second = keptControl('next', 'b', 'Second note');
    view.rerender(second.element);
    expect(screen.getByRole('textbox')).toBe(box);
    expect(box).toHaveTextContent(/^Second note$/);
    // the first control's pending edit went to its own owner, nothing to the second
    expect(first.onCommit.mock.calls).toEqual([['First note!']]);
    act(() => {
      second.editor().chain().focus().undo().run();
    });
    expect(box).toHaveTextContent(/^Second note$/);

    focusEnd(second.editor());
    await type(second.editor(), '?');
    act(() => vi.advanceTimersByTime(QUIET_MS));
    expect(second.onCommit.mock.calls).toEqual([['Second note?']]);
    expect(first.onCommit).toHaveBeenCalledTimes(1);
  });

  it('outlives its control, and two controls shown at once each get one', () => {
    const first = keptControl('gap', 'a', 'One');
    const view = render(first.element);
    const box = screen.getByRole('textbox');
    const kept = first.editor();
    view.unmount();
    expect(kept.isDestroyed).toBe(false);

    const [second, third] = [keptControl('gap', 'b', 'Two'), keptControl('gap', 'c', 'Three')];
    render(
      <>
        {second.element}
        {third.element}
      </>,
    );
    const boxes = screen.getAllByRole('textbox');
    expect(boxes.map((b) => b.textContent)).toEqual(['Two', 'Three']);
    expect(boxes).toContain(box);
    expect(second.editor()).not.toBe(third.editor());
  });
});

describe('slash menu', () => {
  it.each([
    ['', ['Checklist', 'Bulleted list', 'Numbered list', 'Text']],
    ['che', ['Checklist']],
    ['1', ['Numbered list']],
    ['list', ['Checklist', 'Bulleted list', 'Numbered list']],
  ])('query %j offers %j', async (query, expected) => {
    const { editor } = mount();
    await type(editor(), `/${query}`);
    expect(screen.getByRole('listbox', { name: 'Turn into' })).toBeInTheDocument();
    expect(options()).toEqual(expected);
  });

  it('shows nothing for a query without matches, and the typed text stays', async () => {
    const { editor } = mount();
    await type(editor(), '/z');
    expect(screen.queryByRole('listbox')).toBeNull();
    fireEvent.keyDown(screen.getByRole('textbox'), { key: 'Enter' });
    expect(editor().getText()).toContain('/z');
  });

  it('closes when the editor loses the focus', async () => {
    const { editor } = mount();
    focusEnd(editor());
    await type(editor(), '/');
    expect(screen.getByRole('listbox')).toBeInTheDocument();
    blur(editor());
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('opens only at the start of a block or after a blank', async () => {
    const { editor } = mount();
    await type(editor(), 'and/or');
    expect(screen.queryByRole('listbox')).toBeNull();
    await type(editor(), ' /');
    expect(screen.getByRole('listbox')).toBeInTheDocument();
  });

  it('moves the highlight with wrap-around and marks it as the active descendant', async () => {
    const { editor } = mount();
    await type(editor(), '/');
    const box = screen.getByRole('textbox');
    const active = () => box.getAttribute('aria-activedescendant');
    expect(active()).toBe('note-slash-0');
    fireEvent.keyDown(box, { key: 'ArrowUp' });
    expect(active()).toBe('note-slash-3');
    expect(screen.getByRole('option', { selected: true })).toHaveTextContent('Text');
    fireEvent.keyDown(box, { key: 'ArrowDown' });
    fireEvent.keyDown(box, { key: 'ArrowDown' });
    expect(active()).toBe('note-slash-1');
    expect(document.getElementById('note-slash-1')).toHaveTextContent('Bulleted list');
    await type(editor(), 'l');
    expect(active()).toBe('note-slash-0');
  });

  it.each([
    ['Enter', 'item one', '- [ ] item one'],
    ['Tab', 'item one', '- [ ] item one'],
  ])('%s turns the block into the highlighted kind, removing the query', async (key, body, expected) => {
    const { editor, onCommit } = mount();
    focusEnd(editor());
    await type(editor(), body + ' /chec');
    fireEvent.keyDown(screen.getByRole('textbox'), { key });
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(editor().isFocused).toBe(true);
    act(() => vi.advanceTimersByTime(QUIET_MS));
    expect(onCommit.mock.calls.at(-1)).toEqual([expected]);
  });

  it('a click on an option chooses it without taking the focus from the editor', async () => {
    const { editor, onCommit } = mount('step');
    focusEnd(editor());
    await type(editor(), ' /');
    const option = screen.getByRole('option', { name: 'Numbered list' });
    const pressed = fireEvent.mouseDown(option);
    expect(pressed).toBe(false); // default prevented: the editor keeps the focus
    fireEvent.mouseMove(option);
    expect(option).toHaveAttribute('aria-selected', 'true');
    fireEvent.click(option);
    act(() => vi.advanceTimersByTime(QUIET_MS));
    expect(onCommit.mock.calls.at(-1)).toEqual(['1. step']);
  });

  it('Text lifts a list item back to a paragraph', async () => {
    const { editor, onCommit } = mount('- [ ] one');
    focusEnd(editor());
    await type(editor(), ' /text');
    fireEvent.keyDown(screen.getByRole('textbox'), { key: 'Enter' });
    act(() => vi.advanceTimersByTime(QUIET_MS));
    expect(onCommit.mock.calls.at(-1)).toEqual(['one']);
  });

  it('inside a dialog: placed in the dialog, and Escape closes only the menu', async () => {
    const onOpenChange = vi.fn();
    const ref = createRef<NoteEditorHandle>();
    function Host() {
      const [note, setNote] = useState('');
      return (
        <Dialog open onOpenChange={onOpenChange}>
          <DialogContent aria-describedby={undefined}>
            <DialogTitle>Task</DialogTitle>
            <NoteEditor ref={ref} value={note} onCommit={setNote} />
          </DialogContent>
        </Dialog>
      );
    }
    render(<Host />);
    await type(ref.current!.editor!, '/');
    const menu = screen.getByRole('listbox', { name: 'Turn into' });
    expect(screen.getByRole('dialog').contains(menu)).toBe(true);

    const outside = vi.fn();
    document.addEventListener('keydown', outside);
    fireEvent.keyDown(screen.getByRole('textbox'), { key: 'Escape' });
    document.removeEventListener('keydown', outside);
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(onOpenChange).not.toHaveBeenCalled();
    expect(outside).not.toHaveBeenCalled();
    expect(ref.current!.editor!.getText()).toBe('/');

    fireEvent.keyDown(screen.getByRole('textbox'), { key: 'Escape' });
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });
});

describe('LazyNoteEditor', () => {
  it('stands in with an empty block carrying the class until the editor has loaded', async () => {
    vi.useRealTimers();
    const ref = createRef<NoteEditorHandle>();
    const onCommit = vi.fn();
    const { container } = render(<LazyNoteEditor ref={ref} value="lazy" onCommit={onCommit} className="px-3" />);
    const placeholder = container.querySelector('[data-slot="note-editor-loading"]');
    expect(placeholder).toHaveClass('min-h-6', 'px-3');
    const box = await screen.findByRole('textbox', { name: 'Task note' });
    expect(box).toHaveTextContent('lazy');
    expect(box).toHaveClass('px-3');
    await waitFor(() => expect(ref.current?.editor).toBeTruthy());
    act(() => {
      ref.current!.editor!.chain().focus('end').insertContent('!').run();
      ref.current!.flush();
    });
    expect(onCommit).toHaveBeenCalledWith('lazy!');
  });
});
