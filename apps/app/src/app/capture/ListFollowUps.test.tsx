// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { expandTrails, type Attempt, type ListRow, type WorkspaceDocument } from '@/domain';
import { crossed, task, workspace } from '@/domain/reducer.testkit';
import { FakeWorkspaceProvider, fakeWorkspace } from '@/app/workspace/fakeWorkspace.testkit';
import { ListFollowUps } from './ListFollowUps';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const now = new Date('2026-03-04T12:00:00.000Z');
const flat = crossed(
  '00000000-0000-4000-8000-0000000000a1',
  'Rent a flat',
  1,
  'attempt-flat',
  '2026-03-03T09:00:00.000Z',
);
const earlier: Attempt = {
  id: 'attempt-look',
  at: '2026-03-02T09:00:00.000Z',
  passId: null,
  outcome: 'continued',
  title: 'Look at flats',
  position: 0,
};
const lease = task('00000000-0000-4000-8000-0000000000a2', 'Sign the lease', 2, { attempts: [earlier] });
const doc = workspace([flat, lease]);
const trailRow = expandTrails([lease]).find((row) => row.trail) as ListRow;

/** A window narrower than 768 px, so the editor is a bottom sheet. */
function narrowWindow() {
  vi.stubGlobal('matchMedia', (query: string) => ({
    matches: query.includes('max-width: 767px'),
    media: query,
    addEventListener() {},
    removeEventListener() {},
  }));
}

function renderEditor(row: ListRow = flat, { hidden = false }: { hidden?: boolean } = {}) {
  const control = fakeWorkspace();
  const onClose = vi.fn();
  const onSaved = vi.fn<(document: WorkspaceDocument) => void>();
  render(
    <FakeWorkspaceProvider initial={doc} now={now} control={control}>
      <ListFollowUps task={row} onClose={onClose} onSaved={onSaved} hidden={hidden} />
    </FakeWorkspaceProvider>,
  );
  return { control, onClose, onSaved, user: userEvent.setup() };
}

const newFollowUp = () => screen.getByRole('textbox', { name: 'New follow-up' });
const drafts = () =>
  screen.queryByRole('list', { name: 'Follow-up drafts' })
    ? within(screen.getByRole('list', { name: 'Follow-up drafts' }))
        .getAllByRole('listitem')
        .map((item) => item.textContent)
    : [];
const outcome = (name: string) => screen.getByRole('button', { name });

describe('asking whether it is finished', () => {
  it('is offered for a crossed-off task, with the keys shown', () => {
    renderEditor();
    expect(screen.getByRole('form', { name: 'List follow-ups' })).toBeInTheDocument();
    expect(screen.getByRole('heading', { name: 'Rent a flat' })).toBeInTheDocument();
    const group = screen.getByRole('group', { name: 'Is it finished?' });
    expect(within(group).getByText('It’s crossed off either way. Making a start counts.')).toBeInTheDocument();
    expect(outcome('Done')).toHaveAttribute('aria-keyshortcuts', 'D');
    expect(outcome('Not done yet')).toHaveAccessibleDescription('Back to the end of the list');
    expect(outcome('Not done yet')).toHaveAttribute('aria-keyshortcuts', 'C');
    expect(screen.queryByRole('textbox', { name: 'Continuation task title' })).toBeNull();
  });

  it('is not offered for an earlier attempt, whose follow-ups carry that attempt', async () => {
    const { user, control, onSaved } = renderEditor(trailRow);
    expect(screen.queryByRole('group', { name: 'Is it finished?' })).toBeNull();
    expect(screen.getByRole('heading', { name: 'Look at flats' })).toBeInTheDocument();
    await user.type(newFollowUp(), 'Compare rents');
    await user.keyboard('c');
    await user.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(onSaved).toHaveBeenCalledTimes(1));
    expect(control.actions).toEqual([
      { kind: 'follow-up', taskId: lease.id, attemptId: 'attempt-look', titles: ['Compare rentsc'] },
    ]);
    const saved = onSaved.mock.calls[0]![0];
    expect(saved.tasks.find((t) => t.title === 'Compare rentsc')?.origin).toEqual({
      taskId: lease.id,
      attemptId: 'attempt-look',
    });
  });

  it.each([
    ['d', 'Done'],
    ['D', 'Done'],
    ['c', 'Not done yet'],
    ['C', 'Not done yet'],
  ])('the key %s chooses %s from anywhere in the editor but a text field', async (key, chosen) => {
    const { user } = renderEditor();
    // A click on the editor's own text leaves the focus in the editor, out of any field.
    await user.click(
      screen.getByText('Anything new because of this task? e.g. Rented a flat → Update my address at the bank'),
    );
    expect(screen.getByRole('form', { name: 'List follow-ups' })).toHaveFocus();
    await user.keyboard(key);
    expect(outcome(chosen)).toHaveAttribute('aria-pressed', 'true');
    expect(screen.getAllByRole('button', { pressed: true })).toHaveLength(1);
  });

  it.each([
    ['typed into the new follow-up', { key: 'd' }, true],
    ['with Control', { key: 'd', ctrlKey: true }, false],
    ['with Meta', { key: 'c', metaKey: true }, false],
    ['held down', { key: 'd', repeat: true }, false],
    ['in a composition', { key: 'd', isComposing: true }, false],
  ])('a key %s chooses nothing', (_case, init, inField) => {
    renderEditor();
    const target = inField ? newFollowUp() : outcome('Done');
    fireEvent.keyDown(target, init);
    expect(screen.queryAllByRole('button', { pressed: true })).toEqual([]);
  });

  it('types the letter into the new follow-up instead of choosing', async () => {
    const { user } = renderEditor();
    await user.type(newFollowUp(), 'dc');
    expect(newFollowUp()).toHaveValue('dc');
    expect(screen.queryAllByRole('button', { pressed: true })).toEqual([]);
  });

  it('“Not done yet” asks for the continuation, prefilled with the title', async () => {
    const { user } = renderEditor();
    await user.click(outcome('Not done yet'));
    const field = screen.getByRole('textbox', { name: 'Continuation task title' });
    expect(field).toHaveValue('Rent a flat');
    expect(field).not.toHaveAttribute('maxLength');
    fireEvent.change(field, { target: { value: `${'a'.repeat(499)}😀😀` } });
    expect(field).toHaveValue(`${'a'.repeat(499)}😀`);
    await user.click(outcome('Done'));
    expect(screen.queryByRole('textbox', { name: 'Continuation task title' })).toBeNull();
  });
});

describe('drafts', () => {
  it('adds trimmed drafts with Enter or the plus button, ignoring blank text', async () => {
    const { user } = renderEditor();
    const plus = screen.getByRole('button', { name: 'Add follow-up draft' });
    expect(plus).toBeDisabled();
    await user.type(newFollowUp(), '   {Enter}');
    expect(drafts()).toEqual([]);
    await user.clear(newFollowUp());
    await user.type(newFollowUp(), '  Update address {Enter}');
    await user.type(newFollowUp(), 'Update address');
    await user.click(plus);
    expect(drafts()).toEqual(['Update address', 'Update address']);
    expect(newFollowUp()).toHaveValue('');
    expect(newFollowUp()).toHaveFocus();

    const removes = screen.getAllByRole('button', { name: 'Remove draft: Update address' });
    await user.click(removes[0]!);
    expect(drafts()).toEqual(['Update address']);
  });

  it('swallows Enter during a composition', () => {
    renderEditor();
    fireEvent.change(newFollowUp(), { target: { value: 'かい' } });
    fireEvent.keyDown(newFollowUp(), { key: 'Enter', isComposing: true });
    expect(drafts()).toEqual([]);
    expect(newFollowUp()).toHaveValue('かい');
  });

  // The limit itself is counted in the model's tests; here, that the outcome counts towards it.
  it('refuses a draft beyond 199 with a continuation and keeps the text', async () => {
    const { user } = renderEditor();
    await user.click(outcome('Not done yet'));
    const input = newFollowUp();
    const add = (text: string) => {
      fireEvent.change(input, { target: { value: text } });
      fireEvent.keyDown(input, { key: 'Enter' });
    };
    for (let i = 0; i < 199; i += 1) add(`Step ${i}`);
    // Role queries walk the whole page; with 199 drafts plain selectors keep this quick.
    const list = document.querySelector('[aria-label="Follow-up drafts"]')!;
    expect(list.querySelectorAll('li')).toHaveLength(199);
    expect(document.querySelector('[role="alert"]')).toBeNull();
    add('One too many');
    expect(document.querySelector('[role="alert"]')).toHaveTextContent('Add at most 200 tasks at once');
    expect(list.querySelectorAll('li')).toHaveLength(199);
    expect(input).toHaveValue('One too many');
    // 200 renders of a growing list: about 11 s alone, 182 s beside a second full test run and
    // builds at a load of six processes a core.
  }, 360_000);
});

describe('saving', () => {
  it('sends the drafts and the text still typed, and hands over the result', async () => {
    const { user, control, onSaved, onClose } = renderEditor();
    await user.type(newFollowUp(), 'Update address{Enter}Tell the bank');
    await user.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(onSaved).toHaveBeenCalledTimes(1));
    expect(control.actions).toEqual([
      { kind: 'follow-up', taskId: flat.id, titles: ['Update address', 'Tell the bank'] },
    ]);
    expect(onSaved.mock.calls[0]![0]).toBe(control.current());
    expect(onClose).not.toHaveBeenCalled();
  });

  it('a continuation alone continues the task under its new title', async () => {
    const { user, control, onSaved } = renderEditor();
    await user.click(outcome('Not done yet'));
    const field = screen.getByRole('textbox', { name: 'Continuation task title' });
    await user.clear(field);
    await user.type(field, ' Pack boxes ');
    await user.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(onSaved).toHaveBeenCalledTimes(1));
    expect(control.actions).toEqual([{ kind: 'follow-up', taskId: flat.id, titles: [], continueTitle: 'Pack boxes' }]);
    const reopened = control.current().tasks.find((t) => t.id === flat.id)!;
    expect(reopened).toMatchObject({ title: 'Pack boxes', completed: false });
  });

  it('asks for a continuation title instead of sending a blank one', async () => {
    const { user, control } = renderEditor();
    await user.click(outcome('Not done yet'));
    await user.clear(screen.getByRole('textbox', { name: 'Continuation task title' }));
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(screen.getByRole('alert')).toHaveTextContent('Enter a continuation title');
    expect(control.actions).toEqual([]);
    // Choosing again clears the message.
    await user.click(outcome('Done'));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it.each([
    ['no outcome', null],
    ['done', 'Done'],
  ])('with %s and nothing to add it closes without sending', async (_case, choice) => {
    const { user, control, onClose, onSaved } = renderEditor();
    if (choice) await user.click(outcome(choice));
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onSaved).not.toHaveBeenCalled();
    expect(control.actions).toEqual([]);
  });

  it('keeps everything and says so when the save fails', async () => {
    const { user, control, onSaved } = renderEditor();
    control.failWith = 'This crossed-off task was already continued';
    await user.click(outcome('Not done yet'));
    await user.type(newFollowUp(), 'Update address{Enter}Tell the bank');
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'Could not save follow-ups. Your drafts are still here. Try again.',
    );
    expect(onSaved).not.toHaveBeenCalled();
    expect(drafts()).toEqual(['Update address']);
    expect(newFollowUp()).toHaveValue('Tell the bank');
    expect(outcome('Not done yet')).toHaveAttribute('aria-pressed', 'true');

    control.failWith = undefined;
    await user.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(onSaved).toHaveBeenCalledTimes(1));
    expect(control.actions).toHaveLength(2);
  });

  it('saves once while a save is under way, and locks the controls but not the text field meanwhile', async () => {
    const { user, control, onSaved } = renderEditor();
    let release = () => {};
    control.hold = new Promise<void>((resolve) => (release = resolve));
    await user.type(newFollowUp(), 'Update address');
    const save = screen.getByRole('button', { name: 'Save' });
    fireEvent.submit(screen.getByRole('form', { name: 'List follow-ups' }));
    fireEvent.submit(screen.getByRole('form', { name: 'List follow-ups' }));
    await waitFor(() => expect(save).toHaveTextContent('Saving…'));
    expect(save).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Esc · Close' })).toBeDisabled();
    // Keys typed meanwhile land in the field; Enter does not add them to drafts already sent.
    await user.type(newFollowUp(), ' soon{Enter}');
    expect(newFollowUp()).toHaveValue('Update address soon');
    expect(screen.queryByRole('list', { name: 'Follow-up drafts' })).toBeNull();
    release();
    await waitFor(() => expect(onSaved).toHaveBeenCalledTimes(1));
    expect(control.actions).toHaveLength(1);
  });
});

describe('closing and layout', () => {
  it('wide: an inline section that takes the focus and closes on Escape without passing it on', async () => {
    const { user, onClose } = renderEditor();
    const section = screen.getByRole('region', { name: 'Follow-ups' });
    expect(section).toContainElement(screen.getByRole('form', { name: 'List follow-ups' }));
    expect(newFollowUp()).toHaveFocus();
    const outside = vi.fn();
    window.addEventListener('keydown', outside);
    try {
      await user.keyboard('{Escape}');
    } finally {
      window.removeEventListener('keydown', outside);
    }
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(outside).not.toHaveBeenCalled();
    await user.click(screen.getByRole('button', { name: 'Esc · Close' }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('wide and hidden: kept but not shown', () => {
    renderEditor(flat, { hidden: true });
    expect(screen.queryByRole('region', { name: 'Follow-ups' })).toBeNull();
    expect(document.querySelector('[data-follow-ups]')).toHaveAttribute('hidden');
  });

  it('narrow: a bottom sheet titled “Follow-ups” with Save on its top line', async () => {
    narrowWindow();
    const { user, control, onClose, onSaved } = renderEditor();
    const sheet = await screen.findByRole('dialog', { name: 'Follow-ups' });
    expect(sheet).toHaveAccessibleDescription(
      'Choose whether the task is finished, then add any follow-ups. Save keeps your choice and drafts.',
    );
    await waitFor(() => expect(newFollowUp()).toHaveFocus());
    expect(within(sheet).queryByRole('button', { name: 'Esc · Close' })).toBeNull();
    expect(within(sheet).queryByRole('button', { name: 'Close' })).toBeNull();
    expect(outcome('Done')).not.toHaveAttribute('aria-keyshortcuts');

    await user.type(newFollowUp(), 'Update address');
    await user.click(within(sheet).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(onSaved).toHaveBeenCalledTimes(1));
    expect(control.actions).toEqual([{ kind: 'follow-up', taskId: flat.id, titles: ['Update address'] }]);

    await user.keyboard('{Escape}');
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('narrow and hidden: no sheet', () => {
    narrowWindow();
    renderEditor(flat, { hidden: true });
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
