// @vitest-environment jsdom
import { useState, type ReactNode } from 'react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { WorkspaceProvider } from '@/app/workspace';
import { task, workspace } from '@/domain/reducer.testkit';
import { activeWorkspaceRow, ensureLocalRows, runAction } from '@/store';
import { resetDatabase } from '@/store/testing/fixtures';
import { FakeWorkspaceProvider, fakeWorkspace, type FakeWorkspaceControl } from '@/app/workspace/fakeWorkspace.testkit';
import { CaptureDialog } from './CaptureDialog';

// jsdom does no layout; the note editor measures ranges when it scrolls the caret into view.
if (!('getClientRects' in Range.prototype)) {
  Object.assign(Range.prototype, { getClientRects: () => [], getBoundingClientRect: () => new DOMRect() });
}

beforeAll(async () => {
  await import('@/ui/note/NoteEditor');
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  window.history.replaceState(null, '', '/');
});

const now = new Date('2026-03-04T12:00:00.000Z');
const doc = workspace([task('00000000-0000-4000-8000-0000000000b1', 'Call bank', 1)]);

/** The dialog as the layout hosts it: kept in place while closed, opened by a button. */
function Host({ startOpen = true }: { startOpen?: boolean }) {
  const [open, setOpen] = useState(startOpen);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Quick add tasks
      </button>
      <CaptureDialog open={open} onOpenChange={setOpen} />
    </>
  );
}

function renderDialog(wrap?: (children: ReactNode) => ReactNode, startOpen = true) {
  const control = fakeWorkspace();
  const host = <Host startOpen={startOpen} />;
  render(
    wrap ? (
      wrap(host)
    ) : (
      <FakeWorkspaceProvider initial={doc} now={now} control={control}>
        {host}
      </FakeWorkspaceProvider>
    ),
  );
  return { control, user: userEvent.setup() };
}

const dialog = () => screen.getByRole('dialog', { name: 'Add to the end' });
const title = (n: number) => screen.getByRole('textbox', { name: `Task ${n}` });
const addButton = () => within(dialog()).getByRole('button', { name: /^Add (\d+|tasks)$/ });
const typeTasks = async (user: ReturnType<typeof userEvent.setup>, text: string) => {
  await user.click(title(1));
  await user.keyboard(text);
};

function sheetWindow() {
  vi.stubGlobal('matchMedia', (query: string) => ({
    matches: query.includes('max-width: 767px'),
    media: query,
    addEventListener() {},
    removeEventListener() {},
  }));
}

describe('the dialog', () => {
  it('opens on the first task with its title, description and an idle add button', async () => {
    renderDialog();
    expect(dialog()).toHaveAccessibleDescription('New tasks go to the end of your list.');
    expect(screen.getByRole('group', { name: 'Tasks to add' })).toBeInTheDocument();
    await waitFor(() => expect(title(1)).toHaveFocus());
    expect(screen.getByText('One task per item')).toBeInTheDocument();
    expect(addButton()).toHaveTextContent('Add tasks');
    expect(addButton()).toBeDisabled();
  });

  it('counts only the tasks that would be added', async () => {
    const { user } = renderDialog();
    await typeTasks(user, 'Buy milk{Enter}   {Enter}');
    expect(addButton()).toHaveTextContent('Add 1');
    await user.click(screen.getByRole('button', { name: 'Add another task' }));
    await user.keyboard('Pay rent');
    expect(addButton()).toHaveTextContent('Add 2');
    expect(addButton()).toBeEnabled();
  });

  it('adds the normalised drafts in one capture, says so, and starts over', async () => {
    const { user, control } = renderDialog();
    await typeTasks(user, '  Buy milk {Enter}Pay rent');
    await user.click(screen.getByRole('button', { name: 'Note for task 2' }));
    await waitFor(() => expect(screen.getByRole('textbox', { name: 'Note for task 2' })).toHaveFocus());
    await user.keyboard('   ');
    await user.click(screen.getByRole('button', { name: 'Add another task' }));
    await user.click(addButton());

    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(control.actions).toEqual([{ kind: 'capture', drafts: [{ title: 'Buy milk' }, { title: 'Pay rent' }] }]);
    expect(control.current().tasks.map((t) => t.title)).toEqual(['Call bank', 'Buy milk', 'Pay rent']);
    expect(screen.getByRole('status')).toHaveTextContent('Added 2 to the end of the list');

    await user.click(screen.getByRole('button', { name: 'Quick add tasks' }));
    expect(
      screen.getAllByRole('textbox', { name: /^Task \d+$/ }).map((input) => (input as HTMLInputElement).value),
    ).toEqual(['']);
  });

  it('sends a note with its task, submitted from the note with Control+Enter', async () => {
    const { user, control } = renderDialog();
    await typeTasks(user, 'Book dentist');
    await user.click(screen.getByRole('button', { name: 'Note for task 1' }));
    await waitFor(() => expect(screen.getByRole('textbox', { name: 'Note for task 1' })).toHaveFocus());
    await user.keyboard('Ask about the bill');
    await user.keyboard('{Control>}{Enter}{/Control}');
    await waitFor(() => expect(control.actions).toHaveLength(1));
    expect(control.actions[0]).toEqual({
      kind: 'capture',
      drafts: [{ title: 'Book dentist', note: 'Ask about the bill' }],
    });
  });

  it('stays open with its drafts and shows the reason when the capture fails', async () => {
    const { user, control } = renderDialog();
    control.failWith = 'Enter a title between 1 and 500 characters';
    await typeTasks(user, 'Buy milk');
    await user.click(addButton());
    expect(await within(dialog()).findByRole('alert')).toHaveTextContent('Enter a title between 1 and 500 characters');
    expect(title(1)).toHaveValue('Buy milk');
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('keeps the drafts when closed without adding', async () => {
    const { user, control } = renderDialog();
    await typeTasks(user, 'Buy milk{Enter}Pay rent');
    await user.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    await user.click(screen.getByRole('button', { name: 'Quick add tasks' }));
    expect(title(1)).toHaveValue('Buy milk');
    expect(title(2)).toHaveValue('Pay rent');
    expect(control.actions).toEqual([]);
  });

  it('sends once, clearing the editor at once, and closes when the save is done', async () => {
    const { user, control } = renderDialog();
    let release = () => {};
    control.hold = new Promise<void>((resolve) => (release = resolve));
    await typeTasks(user, 'Buy milk');
    await user.click(addButton());
    await waitFor(() => expect(addButton()).toBeDisabled());
    expect(title(1)).toBeEnabled();
    expect(title(1)).toHaveValue('');
    fireEvent.submit(addButton().closest('form')!);
    release();
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(control.actions).toHaveLength(1);
  });

  it('keeps what is typed while a save runs, and stays open with it', async () => {
    const { user, control } = renderDialog();
    let release = () => {};
    control.hold = new Promise<void>((resolve) => (release = resolve));
    await typeTasks(user, 'Buy milk');
    await user.click(addButton());
    await user.type(title(1), 'Post the letter');
    control.hold = undefined;
    release();
    await waitFor(() => expect(control.current().tasks.map((t) => t.title)).toContain('Buy milk'));
    expect(dialog()).toBeInTheDocument();
    expect(title(1)).toHaveValue('Post the letter');
    await user.click(addButton());
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(control.actions.map((action) => action.kind === 'capture' && action.drafts?.map((d) => d.title))).toEqual([
      ['Buy milk'],
      ['Post the letter'],
    ]);
  });

  it.each([
    ['/app/focus', true],
    ['/app/list', false],
  ])('on %s it is drawn dark: %s', (path, dark) => {
    window.history.replaceState(null, '', path);
    renderDialog();
    expect(dialog().classList.contains('dark')).toBe(dark);
  });
});

describe('the notice', () => {
  async function addOne(control: FakeWorkspaceControl) {
    fireEvent.change(title(1), { target: { value: 'Buy milk' } });
    await act(async () => {
      fireEvent.submit(addButton().closest('form')!);
    });
    expect(control.actions).toHaveLength(1);
  }

  it('closes by itself 5 seconds after it appeared', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const { control } = renderDialog();
    await addOne(control);
    expect(screen.getByRole('status')).toHaveTextContent('Added 1 to the end of the list');
    act(() => vi.advanceTimersByTime(4999));
    expect(screen.queryByRole('status')).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('can be dismissed', async () => {
    const { control } = renderDialog();
    await addOne(control);
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss notification' }));
    expect(screen.queryByRole('status')).toBeNull();
  });
});

describe('as a bottom sheet', () => {
  const handle = () => screen.getByRole('button', { name: 'Close task sheet' });
  const drag = (from: number, to: number) => {
    fireEvent.pointerDown(handle(), { clientY: from, pointerId: 1 });
    fireEvent.pointerUp(handle(), { clientY: to, pointerId: 1 });
  };

  it('closes from its handle on a click', async () => {
    sheetWindow();
    renderDialog();
    fireEvent.click(handle());
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });

  it.each([
    ['40 px down', false, 100, 140],
    ['upwards', false, 100, 20],
    ['41 px down', true, 100, 141],
  ])('a drag on the handle %s closes it: %s', async (_case, closes, from, to) => {
    sheetWindow();
    renderDialog();
    drag(from, to);
    // The click that ends a short drag does not count as one.
    if (!closes) fireEvent.click(handle());
    if (closes) await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    else expect(screen.getByRole('dialog')).toBeInTheDocument();
  });

  it('sits on the on-screen keyboard and follows it', async () => {
    sheetWindow();
    const viewport = Object.assign(new EventTarget(), { height: 500, offsetTop: 0 });
    vi.stubGlobal('visualViewport', viewport);
    vi.stubGlobal('innerHeight', 800);
    renderDialog();
    const sheet = dialog();
    await waitFor(() => expect(sheet.style.getPropertyValue('--capture-keyboard-inset')).toBe('300px'));
    expect(sheet.style.getPropertyValue('--capture-viewport-height')).toBe('500px');
    viewport.height = 700;
    viewport.offsetTop = 50;
    act(() => {
      viewport.dispatchEvent(new Event('scroll'));
    });
    expect(sheet.style.getPropertyValue('--capture-keyboard-inset')).toBe('50px');
    expect(sheet.style.getPropertyValue('--capture-viewport-height')).toBe('700px');
  });
});

describe('over the local store', () => {
  it('adds the tasks to the end of the stored list', async () => {
    await resetDatabase();
    await ensureLocalRows();
    await runAction('guest', { kind: 'setup', timezone: 'UTC', titles: ['Inbox zero'] });
    const { user } = renderDialog((children) => <WorkspaceProvider>{children}</WorkspaceProvider>);
    await waitFor(() => expect(title(1)).toHaveFocus());
    await user.keyboard('Buy milk{Enter}Pay rent');
    await user.click(addButton());
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    const stored = (await activeWorkspaceRow())!.local.tasks.map((t) => t.title);
    expect(stored).toEqual(['Inbox zero', 'Buy milk', 'Pay rent']);
    expect(screen.getByRole('status')).toHaveTextContent('Added 2 to the end of the list');
  });
});
