// @vitest-environment jsdom
import { useState } from 'react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { emptyDraft, type TaskDraft } from './drafts';
import { TaskListEditor } from './TaskListEditor';

// jsdom does no layout; the note editor measures ranges when it scrolls the caret into view.
if (!('getClientRects' in Range.prototype)) {
  Object.assign(Range.prototype, { getClientRects: () => [], getBoundingClientRect: () => new DOMRect() });
}

afterEach(cleanup);

// The note editor's code loads on first use; load it once up front so no test waits on the import.
beforeAll(async () => {
  await import('@/ui/note/NoteEditor');
});

/** The editor in a form, as its hosts use it; every reported change and submit is recorded. */
function renderEditor(initial: TaskDraft[] = [emptyDraft], disabled = false) {
  const changes: TaskDraft[][] = [];
  const submitted: TaskDraft[][] = [];
  let current = initial;
  function Host() {
    const [drafts, setDrafts] = useState(initial);
    return (
      <form
        onSubmit={(event) => {
          event.preventDefault();
          submitted.push(current);
        }}
      >
        <TaskListEditor
          label="Tasks to add"
          values={drafts}
          disabled={disabled}
          autoFocus
          onChange={(next) => {
            changes.push(next);
            current = next;
            setDrafts(next);
          }}
        />
      </form>
    );
  }
  render(<Host />);
  return { changes, submitted, drafts: () => current, user: userEvent.setup() };
}

const title = (n: number) => screen.getByRole('textbox', { name: `Task ${n}` });
const titles = () =>
  screen.queryAllByRole('textbox', { name: /^Task \d+$/ }).map((input) => (input as HTMLInputElement).value);
const noteField = (n: number) => screen.queryByRole('textbox', { name: `Note for task ${n}` });

describe('rows', () => {
  it('starts in the first title and moves on with Enter only from a written row', async () => {
    const { user, drafts } = renderEditor();
    expect(title(1)).toHaveFocus();
    await user.keyboard('{Enter}');
    expect(titles()).toEqual(['']);
    await user.type(title(1), '   {Enter}');
    expect(titles()).toEqual(['   ']);
    await user.clear(title(1));
    await user.keyboard('Buy milk{Enter}');
    expect(title(2)).toHaveFocus();
    await user.keyboard('Call bank');
    await user.click(title(1));
    await user.keyboard('{Enter}');
    // The new row goes right after the row Enter was pressed in.
    expect(titles()).toEqual(['Buy milk', '', 'Call bank']);
    expect(title(2)).toHaveFocus();
    expect(drafts()).toEqual([{ title: 'Buy milk' }, { title: '' }, { title: 'Call bank' }]);
  });

  it('never submits the form from a title, and leaves a composition alone', async () => {
    const { user, submitted } = renderEditor([{ title: 'Plan trip' }]);
    await user.click(title(1));
    fireEvent.keyDown(title(1), { key: 'Enter', keyCode: 229 });
    expect(titles()).toEqual(['Plan trip']);
    await user.keyboard('{Control>}{Enter}{/Control}');
    expect(titles()).toEqual(['Plan trip', '']);
    expect(title(2)).toHaveFocus();
    await user.keyboard('{Enter}');
    expect(titles()).toEqual(['Plan trip', '']);
    expect(submitted).toEqual([]);
  });

  it('adds a row at the end and focuses it', async () => {
    const { user } = renderEditor([{ title: 'A' }, { title: 'B' }]);
    await user.click(screen.getByRole('button', { name: 'Add another task' }));
    expect(titles()).toEqual(['A', 'B', '']);
    expect(title(3)).toHaveFocus();
    expect(screen.getByText('Enter adds the next task.')).toBeInTheDocument();
  });

  it.each([
    ['the middle row', 2, ['A', 'C'], 1],
    ['the first row', 1, ['B', 'C'], 1],
    ['the last row', 3, ['A', 'B'], 2],
  ])('removing %s moves the focus to the row before it', async (_case, n, left, focused) => {
    const { user } = renderEditor([{ title: 'A' }, { title: 'B' }, { title: 'C' }]);
    await user.click(screen.getByRole('button', { name: `Remove task ${n}` }));
    expect(titles()).toEqual(left);
    expect(title(focused)).toHaveFocus();
  });

  it.each<[string, TaskDraft, boolean]>([
    ['empty', { title: '' }, true],
    ['written', { title: 'A' }, false],
    ['with a note field', { title: '', note: '' }, false],
  ])('the only row, %s: removable %s; removing it leaves one empty row', async (_case, only, locked) => {
    const { user, drafts } = renderEditor([only]);
    const remove = screen.getByRole('button', { name: 'Remove task 1' });
    expect(remove).toHaveProperty('disabled', locked);
    if (locked) return;
    await user.click(remove);
    expect(drafts()).toEqual([emptyDraft]);
    expect(noteField(1)).toBeNull();
    expect(title(1)).toHaveFocus();
  });

  it('turns every control off with the editor', () => {
    renderEditor([{ title: 'A' }, { title: 'B' }], true);
    expect(title(1)).toBeDisabled();
    expect(title(2)).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Remove task 1' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Add another task' })).toBeDisabled();
  });

  it('reports the whole list with each change', async () => {
    const { user, changes } = renderEditor([{ title: 'A', note: 'kept' }]);
    await user.type(title(1), 'b');
    expect(changes).toEqual([[{ title: 'Ab', note: 'kept' }]]);
  });

  it('builds several changes within one event on each other', () => {
    // A host that ignores the first report must still see both changes in the second.
    const changes: TaskDraft[][] = [];
    render(<TaskListEditor label="L" values={[{ title: 'A' }]} onChange={(next) => changes.push(next)} />);
    act(() => {
      fireEvent.click(screen.getByRole('button', { name: 'Add another task' }));
      fireEvent.click(screen.getByRole('button', { name: 'Add another task' }));
    });
    expect(changes.map((list) => list.length)).toEqual([2, 3]);
  });
});

describe('notes', () => {
  it('opens an empty note field under its row, focused, and shows the button pressed', async () => {
    const { user, drafts } = renderEditor([{ title: 'A' }, { title: 'B' }]);
    const button = screen.getByRole('button', { name: 'Note for task 2' });
    expect(button).toHaveAttribute('aria-pressed', 'false');
    await user.click(button);
    expect(drafts()).toEqual([{ title: 'A' }, { title: 'B', note: '' }]);
    expect(button).toHaveAttribute('aria-pressed', 'true');
    const field = await waitFor(() => noteField(2)!);
    await waitFor(() => expect(field).toHaveFocus());
    expect(noteField(1)).toBeNull();
  });

  it('stores what is written and goes away when left empty', async () => {
    const { user, drafts } = renderEditor([{ title: 'A' }]);
    await user.click(screen.getByRole('button', { name: 'Note for task 1' }));
    await waitFor(() => expect(noteField(1)).toHaveFocus());
    await user.keyboard('Ask about fees');
    await user.click(title(1));
    await waitFor(() => expect(drafts()).toEqual([{ title: 'A', note: 'Ask about fees' }]));
    expect(noteField(1)).not.toBeNull();

    await user.click(screen.getByRole('button', { name: 'Note for task 1' }));
    await waitFor(() => expect(noteField(1)).toHaveFocus());
    await user.keyboard('{Control>}a{/Control}{Backspace}');
    await user.click(title(1));
    await waitFor(() => expect(noteField(1)).toBeNull());
    expect(drafts()).toEqual([{ title: 'A' }]);
  });

  it('Control+Enter in a note saves it at once and submits the form', async () => {
    const { user, submitted } = renderEditor([{ title: 'A' }, { title: 'B' }]);
    await user.click(screen.getByRole('button', { name: 'Note for task 2' }));
    await waitFor(() => expect(noteField(2)).toHaveFocus());
    await user.keyboard('Bring receipts');
    await user.keyboard('{Control>}{Enter}{/Control}');
    expect(submitted).toEqual([[{ title: 'A' }, { title: 'B', note: 'Bring receipts' }]]);
  });

  it('keeps each note with its row when a row is inserted above', async () => {
    const { user, drafts } = renderEditor([{ title: 'A' }, { title: 'B', note: 'about B' }]);
    await waitFor(() => expect(noteField(2)).toHaveTextContent('about B'));
    await user.click(title(1));
    await user.keyboard('{Enter}');
    expect(drafts()).toEqual([{ title: 'A' }, { title: '' }, { title: 'B', note: 'about B' }]);
    expect(noteField(2)).toBeNull();
    await waitFor(() => expect(noteField(3)).toHaveTextContent('about B'));
  });
});

describe('a host that replaces the drafts', () => {
  it('follows a reset to one empty row', () => {
    const onChange = vi.fn();
    const view = render(
      <TaskListEditor label="L" values={[{ title: 'A' }, { title: 'B', note: 'n' }]} onChange={onChange} />,
    );
    view.rerender(<TaskListEditor label="L" values={[emptyDraft]} onChange={onChange} />);
    expect(titles()).toEqual(['']);
    fireEvent.click(screen.getByRole('button', { name: 'Add another task' }));
    expect(onChange).toHaveBeenLastCalledWith([emptyDraft, emptyDraft]);
  });
});
