// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { FinishedChoice } from './FinishedChoice';

afterEach(cleanup);

function setup({ title = 'Write the intro', disabled = false } = {}) {
  const onDone = vi.fn();
  const onMore = vi.fn();
  function Owner() {
    const [text, setText] = useState(title);
    return (
      <>
        <FinishedChoice
          title={text}
          comesBack="After 2 tasks"
          disabled={disabled}
          onTitleChange={setText}
          onDone={onDone}
          onMore={onMore}
        />
        <a href="#elsewhere">elsewhere</a>
        <div role="dialog" aria-label="Other">
          <span>inside a dialog</span>
        </div>
        <div contentEditable suppressContentEditableWarning>
          editable
        </div>
      </>
    );
  }
  render(<Owner />);
  return {
    onDone,
    onMore,
    done: screen.getByRole('button', { name: /^Done/ }),
    more: screen.getByRole('button', { name: /More to do/ }),
    field: screen.getByRole('textbox', { name: 'Continuation task title' }),
  };
}

describe('FinishedChoice', () => {
  it('draws the choice: the group, the outcomes, the field and where the task comes back', () => {
    const { done, more, field } = setup();
    expect(screen.getByRole('group', { name: 'Is it finished?' })).toContainElement(done);
    expect(done).toHaveAttribute('data-outcome', 'done');
    expect(done).toHaveAttribute('aria-keyshortcuts', 'D');
    expect(more).toHaveAttribute('data-outcome', 'not-done');
    expect(more).toHaveAttribute('aria-keyshortcuts', 'C');
    expect(more).toHaveTextContent('After 2 tasks');
    expect(field).toHaveValue('Write the intro');
    // The limit counts characters, so 500 emoji fit and a 501st is cut off whole.
    expect(field).not.toHaveAttribute('maxLength');
    fireEvent.change(field, { target: { value: '😀'.repeat(501) } });
    expect(field).toHaveValue('😀'.repeat(500));
  });

  it('Done and More to do call their answers; a blank next step disables More to do only', async () => {
    const user = userEvent.setup();
    const { done, more, field, onDone, onMore } = setup();
    await user.click(done);
    await user.click(more);
    expect(onDone).toHaveBeenCalledTimes(1);
    expect(onMore).toHaveBeenCalledTimes(1);

    await user.clear(field);
    await user.type(field, '   ');
    expect(more).toBeDisabled();
    expect(done).toBeEnabled();
  });

  it('disabled turns off both buttons and the letter keys', () => {
    const { done, more, onDone, onMore } = setup({ disabled: true });
    expect(done).toBeDisabled();
    expect(more).toBeDisabled();
    fireEvent.keyDown(document.body, { key: 'd' });
    fireEvent.keyDown(document.body, { key: 'c' });
    expect(onDone).not.toHaveBeenCalled();
    expect(onMore).not.toHaveBeenCalled();
  });

  it('Enter in the field answers More to do and is consumed; not while composing', () => {
    const { field, onMore } = setup();
    fireEvent.keyDown(field, { key: 'Enter', isComposing: true });
    expect(onMore).not.toHaveBeenCalled();
    const consumed = !fireEvent.keyDown(field, { key: 'Enter' });
    expect(onMore).toHaveBeenCalledTimes(1);
    expect(consumed).toBe(true);
  });

  it.each([
    ['d', {}, 'done'],
    ['D', {}, 'done'],
    ['c', {}, 'more'],
    ['C', {}, 'more'],
    ['x', {}, 'none'],
    ['d', { repeat: true }, 'none'],
    ['d', { ctrlKey: true }, 'none'],
    ['c', { metaKey: true }, 'none'],
    ['c', { altKey: true }, 'none'],
    ['d', { isComposing: true }, 'none'],
  ] as const)('key %s with %j on the page → %s', (key, modifiers, expected) => {
    const { onDone, onMore } = setup();
    const consumed = !fireEvent.keyDown(document.body, { key, ...modifiers });
    expect(onDone).toHaveBeenCalledTimes(expected === 'done' ? 1 : 0);
    expect(onMore).toHaveBeenCalledTimes(expected === 'more' ? 1 : 0);
    expect(consumed).toBe(expected !== 'none');
  });

  it.each([
    ['the text field', () => screen.getByRole('textbox', { name: 'Continuation task title' })],
    ['a button', () => screen.getByRole('button', { name: /^Done/ })],
    ['a link', () => screen.getByRole('link', { name: 'elsewhere' })],
    ['a dialog', () => screen.getByText('inside a dialog')],
    ['an editable element', () => screen.getByText('editable')],
  ])('letter keys typed in %s are left alone', (_name, target) => {
    const { onDone, onMore } = setup();
    fireEvent.keyDown(target(), { key: 'd' });
    fireEvent.keyDown(target(), { key: 'c' });
    expect(onDone).not.toHaveBeenCalled();
    expect(onMore).not.toHaveBeenCalled();
  });

  it('a key already handled elsewhere is left alone', () => {
    const { onDone } = setup();
    const event = new KeyboardEvent('keydown', { key: 'd', bubbles: true, cancelable: true });
    event.preventDefault();
    document.body.dispatchEvent(event);
    expect(onDone).not.toHaveBeenCalled();
  });

  it('the key C reaches the owner even with a blank next step', async () => {
    const user = userEvent.setup();
    const { field, onMore } = setup();
    await user.clear(field);
    fireEvent.keyDown(document.body, { key: 'c' });
    expect(onMore).toHaveBeenCalledTimes(1);
  });
});
