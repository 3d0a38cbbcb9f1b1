// @vitest-environment jsdom
import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { isBlankText, isEmptyText, UnsentNotices, useSubmitQueue } from '.';

// A save the test answers by hand, one call at a time.
function manualSaves() {
  const calls: { text: string; answer: (saved: boolean) => void }[] = [];
  const send = (text: string) => new Promise<boolean>((answer) => calls.push({ text, answer }));
  return { calls, send };
}

function Entry({ send }: { send: (text: string) => Promise<boolean> }) {
  const [text, setText] = useState('');
  const queue = useSubmitQueue({
    value: text,
    onValue: setText,
    empty: '',
    isBlank: isBlankText,
    isEmpty: isEmptyText,
    send,
  });
  return (
    <>
      <UnsentNotices texts={queue.unsent} onDismiss={queue.dismissUnsent} />
      <form
        onSubmit={(event) => {
          event.preventDefault();
          queue.submit();
        }}
      >
        <input aria-label="Entry" value={text} onChange={(event) => setText(event.target.value)} />
      </form>
    </>
  );
}

afterEach(cleanup);

function setup() {
  const saves = manualSaves();
  const user = userEvent.setup();
  render(<Entry send={saves.send} />);
  return { user, saves, input: screen.getByRole('textbox', { name: 'Entry' }) };
}

describe('an entry that submits through the queue', () => {
  it('clears at once and keeps what is typed while the save runs', async () => {
    const { user, saves, input } = setup();
    await user.type(input, 'Papa quebec romeo{Enter}');
    expect(input).toHaveValue('');
    await user.type(input, 'Sierra tango');
    saves.calls[0]!.answer(true);
    await user.type(input, ' uniform');
    await waitFor(() => expect(saves.calls).toHaveLength(1));
    expect(input).toHaveValue('Sierra tango uniform');
    expect(saves.calls.map((call) => call.text)).toEqual(['Papa quebec romeo']);
  });

  it('runs an Enter pressed while a save runs after it, in the order typed', async () => {
    const { user, saves, input } = setup();
    await user.type(input, 'Alpha{Enter}Bravo{Enter}Charlie{Enter}');
    // One save at a time: the next starts only when the one before answered.
    expect(saves.calls.map((call) => call.text)).toEqual(['Alpha']);
    saves.calls[0]!.answer(true);
    await waitFor(() => expect(saves.calls).toHaveLength(2));
    expect(saves.calls[1]!.text).toBe('Bravo');
    saves.calls[1]!.answer(false);
    await waitFor(() => expect(saves.calls).toHaveLength(3));
    saves.calls[2]!.answer(true);
    expect(saves.calls.map((call) => call.text)).toEqual(['Alpha', 'Bravo', 'Charlie']);
    // Bravo failed with the field empty: it is back for another try.
    await waitFor(() => expect(input).toHaveValue('Bravo'));
  });

  it.each([
    ['puts the text back into an empty field', '', 'Water plants', []],
    ['keeps the text in a notice when something new was typed', 'Buy stamps', 'Buy stamps', ['Water plants']],
  ])('when a save fails, %s', async (_, typedMeanwhile, field, notices) => {
    const { user, saves, input } = setup();
    await user.type(input, 'Water plants{Enter}');
    if (typedMeanwhile) await user.type(input, typedMeanwhile);
    saves.calls[0]!.answer(false);
    await waitFor(() => expect(screen.queryAllByRole('alert')).toHaveLength(notices.length));
    expect(input).toHaveValue(field);
    expect(screen.queryAllByRole('alert').map((notice) => notice.textContent)).toEqual(
      notices.map((text) => `Not saved: ${text}`),
    );
  });

  it('treats a save that throws as failed, and the notice can be dismissed', async () => {
    const user = userEvent.setup();
    let fail = (_: Error) => {};
    render(<Entry send={() => new Promise<boolean>((_, reject) => (fail = reject))} />);
    const input = screen.getByRole('textbox', { name: 'Entry' });
    await user.type(input, 'Water plants{Enter}Buy');
    fail(new Error('disk full'));
    expect(await screen.findByRole('alert')).toHaveTextContent('Not saved: Water plants');
    await user.click(screen.getByRole('button', { name: 'Dismiss unsaved text' }));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(input).toHaveValue('Buy');
  });

  it.each(['', '   ', ' \u00a0 '])('ignores blank text %j', async (blank) => {
    const { user, saves, input } = setup();
    await user.type(input, `${blank}{Enter}`);
    expect(saves.calls).toEqual([]);
    expect(input).toHaveValue(blank);
  });
});
