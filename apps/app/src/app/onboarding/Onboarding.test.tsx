// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {
  createMemoryHistory,
  createRootRoute,
  createRoute,
  createRouter,
  Outlet,
  RouterProvider,
} from '@tanstack/react-router';
import * as store from '@/store';
import { ensureLocalRows, offlineDb, storeOnboarding, type OnboardingState } from '@/store';
import { resetDatabase } from '@/store/testing/fixtures';
import { Onboarding } from '../Onboarding';
import { useWorkspaceError, WorkspaceProvider } from '../workspace';
import { systemTimeZone } from './model';

function ErrorProbe() {
  const error = useWorkspaceError();
  return <p data-testid="error">{error ?? ''}</p>;
}

let router: ReturnType<typeof makeRouter>;
function makeRouter(path: string) {
  const root = createRootRoute({
    component: () => (
      <WorkspaceProvider>
        <ErrorProbe />
        <Outlet />
      </WorkspaceProvider>
    ),
  });
  const probe = (name: string) => () => <h1>{name}</h1>;
  const tree = root.addChildren([
    createRoute({ getParentRoute: () => root, path: '/setup', component: Onboarding }),
    createRoute({ getParentRoute: () => root, path: '/list', component: probe('List page') }),
    createRoute({ getParentRoute: () => root, path: '/focus', component: probe('Focus page') }),
    createRoute({ getParentRoute: () => root, path: '/settings', component: probe('Settings page') }),
  ]);
  return createRouter({ routeTree: tree, history: createMemoryHistory({ initialEntries: [path] }) });
}

async function openFlow(stored?: Partial<OnboardingState>) {
  if (stored) await storeOnboarding('guest', stored);
  router = makeRouter('/setup');
  render(<RouterProvider router={router} />);
  return screen.findByRole('region', { name: 'Onboarding' });
}

const guestRow = async () => (await offlineDb.workspaces.get('guest'))!;
const heading = () => screen.getByRole('heading', { level: 1 });
const input = () => screen.getByRole('textbox', { name: 'New task' });
const draftTitles = () =>
  within(screen.getByRole('list', { name: 'Task drafts' }))
    .queryAllByRole('listitem')
    .map((item) => item.textContent);
const button = (name: string | RegExp) => screen.getByRole('button', { name });

beforeEach(async () => {
  // The router restores scroll positions, which jsdom does not implement.
  vi.spyOn(window, 'scrollTo').mockImplementation(() => undefined);
  await resetDatabase();
  await ensureLocalRows();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('step changes', () => {
  it.each([
    [0, 'Show me how · 1 MIN', 1, 'Start with the oldest task. It is always in your session.'],
    [0, 'I know the method, skip to my brain dump', 4, 'Empty your head onto the list.'],
    [1, 'Next', 2, 'Ask: what do I want to do before this?'],
    [2, 'Next', 3, 'Do a little, cross it off, take the next.'],
    [1, 'Skip', 4, 'Empty your head onto the list.'],
    [3, 'Skip', 4, 'Empty your head onto the list.'],
    [2, 'Back', 1, 'Start with the oldest task. It is always in your session.'],
    [4, 'Back', 3, 'Do a little, cross it off, take the next.'],
    [1, 'Back', 0, 'Do easy things first.Then a little of the hard one.'],
  ])('from step %i, %s goes to step %i', async (from, name, to, title) => {
    const user = userEvent.setup();
    await openFlow({ step: from });
    await user.click(button(name));
    await waitFor(() => expect(heading()).toHaveTextContent(title));
    expect((await guestRow()).onboarding?.step).toBe(to);
    // The new step's heading (or the brain dump's input) takes the keyboard focus once the step
    // has rendered; the focus moves in an effect, which may run after the text is on the page.
    await waitFor(() => expect(document.activeElement).toBe(to === 4 ? input() : heading()));
  });

  it.each([0, 4])('arriving at step %i behind an open dialog leaves the focus in the dialog', async (step) => {
    // The flow's code loads on demand, so on a slow start a dialog (the shortcut recorder) can be
    // open and recording before the flow mounts.
    const dialog = document.body.appendChild(document.createElement('div'));
    dialog.setAttribute('role', 'dialog');
    const field = dialog.appendChild(document.createElement('button'));
    field.focus();
    try {
      await openFlow({ step });
      await screen.findByRole('heading', { level: 1 });
      await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
      expect(document.activeElement).toBe(field);
    } finally {
      dialog.remove();
    }
  });

  it('sends one step change for two quick presses of Back', async () => {
    const spy = vi.spyOn(store, 'storeOnboarding');
    await openFlow({ step: 2 });
    spy.mockClear();
    const back = button('Back');
    fireEvent.click(back);
    fireEvent.click(back);
    await waitFor(() => expect(heading()).toHaveTextContent('Start with the oldest task.'));
    const stepChanges = spy.mock.calls.filter(([, value]) => typeof value === 'object' && 'step' in value);
    expect(stepChanges).toHaveLength(1);
    expect(stepChanges[0]![1]).toMatchObject({ step: 1 });
    expect((await guestRow()).onboarding?.step).toBe(1);
  });

  it('stays on its step with the drafts kept when the save fails', async () => {
    const user = userEvent.setup();
    await openFlow({ step: 4, draft: 'typed', tasks: ['Buy milk'] });
    vi.spyOn(store, 'storeOnboarding').mockRejectedValue(new Error('Workspace changed'));
    await user.click(button('Back'));
    await waitFor(() => expect(screen.getByTestId('error')).toHaveTextContent('Workspace changed'));
    expect(heading()).toHaveTextContent('Empty your head onto the list.');
    expect(draftTitles()).toEqual(['Buy milk']);
    expect(input()).toHaveValue('typed');
    expect(button('Add 2 to my list')).toBeEnabled();
  });
});

describe('header and frame', () => {
  it.each([
    [0, { name: true, settings: true, back: false, skip: false, progress: null, count: false, dark: true }],
    [2, { name: false, settings: false, back: true, skip: true, progress: 2, count: false, dark: false }],
    [4, { name: false, settings: false, back: true, skip: false, progress: 4, count: true, dark: false }],
  ])('step %i', async (step, expected) => {
    const section = await openFlow({ step, draft: '', tasks: ['A'] });
    expect(section.classList.contains('dark')).toBe(expected.dark);
    expect(screen.queryByText('quorvanel') !== null).toBe(expected.name);
    expect(screen.queryByRole('link', { name: 'Settings' }) !== null).toBe(expected.settings);
    expect(screen.queryByRole('button', { name: 'Back' }) !== null).toBe(expected.back);
    expect(screen.queryByRole('button', { name: 'Skip' }) !== null).toBe(expected.skip);
    expect(screen.queryByText('1 task') !== null).toBe(expected.count);
    const progress = screen.queryByRole('img', { name: /^Step \d of 4$/ });
    if (expected.progress === null) {
      expect(progress).toBeNull();
    } else {
      expect(progress).toHaveAccessibleName(`Step ${expected.progress} of 4`);
      expect(progress!.querySelectorAll('[data-reached]')).toHaveLength(expected.progress);
    }
  });

  it('leaves the flow for settings from the introduction', async () => {
    const user = userEvent.setup();
    await openFlow();
    await user.click(screen.getByRole('link', { name: 'Settings' }));
    expect(await screen.findByRole('heading', { name: 'Settings page' })).toBeInTheDocument();
  });

  it('keeps the pictures from assistive technology and shows the caption of each rule', async () => {
    await openFlow({ step: 1 });
    expect(screen.getByText('Rule 1 of 3')).toBeInTheDocument();
    const picture = document.querySelector('[data-illustration="1"]')!;
    expect(picture).toHaveAttribute('aria-hidden', 'true');
    expect(picture.textContent).toContain('① Start');
  });
});

describe('brain dump', () => {
  it('opens a stored multi-line draft as one draft per line with an empty input', async () => {
    await openFlow({ step: 4, draft: 'Buy milk\n\n  Call the bank  \n' });
    expect(draftTitles()).toEqual(['Buy milk', 'Call the bank']);
    expect(input()).toHaveValue('');
    await waitFor(() => expect(input()).toHaveFocus());
    expect(button('Add 2 to my list')).toBeEnabled();
  });

  it('adds, counts the unsent input, removes and stores every change', async () => {
    const user = userEvent.setup();
    await openFlow({ step: 4 });
    expect(button('Add at least one task')).toBeDisabled();
    expect(button('Add')).toBeDisabled();
    await user.type(input(), '  Buy milk {Enter}');
    await user.type(input(), 'Call the bank');
    await user.click(button('Add'));
    expect(input()).toHaveFocus();
    await user.type(input(), 'Tidy');
    expect(draftTitles()).toEqual(['Buy milk', 'Call the bank']);
    expect(button('Add 3 to my list')).toBeEnabled();
    expect(screen.getByText('3 tasks')).toBeInTheDocument();
    await waitFor(async () =>
      expect((await guestRow()).onboarding).toEqual({ step: 4, draft: 'Tidy', tasks: ['Buy milk', 'Call the bank'] }),
    );

    await user.click(button('Remove task: Buy milk'));
    expect(draftTitles()).toEqual(['Call the bank']);
    await waitFor(async () => expect((await guestRow()).onboarding?.tasks).toEqual(['Call the bank']));
  });

  // Enter submits the form as its default action; a composing Enter must have that default cancelled.
  it.each([
    ['while composing is held back', { isComposing: true, keyCode: 229 }, false],
    ['while composing (legacy key code only) is held back', { keyCode: 229 }, false],
    ['outside a composition submits', { keyCode: 13 }, true],
  ])('Enter %s', async (_name, init, kept) => {
    await openFlow({ step: 4 });
    fireEvent.change(input(), { target: { value: 'にほん' } });
    expect(fireEvent.keyDown(input(), { key: 'Enter', ...init })).toBe(kept);
    expect(draftTitles()).toEqual([]);
  });

  it.each([
    ['501 letters', 'a'.repeat(501), true],
    ['501 emoji', '😀'.repeat(501), true],
    ['500 emoji', '😀'.repeat(500), false],
  ])('%s in the input', async (_name, text, tooLong) => {
    await openFlow({ step: 4, draft: '', tasks: ['Buy milk'] });
    fireEvent.change(input(), { target: { value: text } });
    const limit = document.getElementById('title-limit')!;
    expect(limit).toHaveTextContent(tooLong ? 'Keep each task to 500 characters or fewer.' : /^$/);
    expect(limit.getAttribute('role')).toBe(tooLong ? 'alert' : null);
    expect(input().getAttribute('aria-invalid')).toBe(tooLong ? 'true' : null);
    expect(input().getAttribute('aria-describedby')).toBe(tooLong ? 'title-limit' : null);
    expect(button('Add')).toHaveProperty('disabled', tooLong);
    expect(button('Add 2 to my list')).toHaveProperty('disabled', tooLong);
    fireEvent.submit((input() as HTMLInputElement).form!);
    expect(draftTitles()).toEqual(tooLong ? ['Buy milk'] : ['Buy milk', text]);
  });

  it('keeps every key typed and every Enter pressed while a save runs', async () => {
    const user = userEvent.setup();
    await openFlow({ step: 4, tasks: ['Buy milk'] });
    let release = () => {};
    vi.spyOn(store, 'storeOnboarding').mockImplementationOnce(
      () => new Promise<void>((resolve) => (release = resolve)),
    );
    await user.click(button('Back'));
    expect(button('Saving…')).toBeDisabled();
    await user.type(input(), 'Survive the update{Enter}Call');
    expect(draftTitles()).toEqual(['Buy milk', 'Survive the update']);
    expect(input()).toHaveValue('Call');
    release();
    await waitFor(() => expect(screen.queryByRole('button', { name: 'Saving…' })).toBeNull());
    expect(input()).toHaveValue('Call');
  });

  it('flags a stored draft line that is too long even with an empty input', async () => {
    await openFlow({ step: 4, draft: `ok\n${'b'.repeat(501)}` });
    expect(screen.getByRole('alert')).toHaveTextContent('Keep each task to 500 characters or fewer.');
    expect(button('Add 2 to my list')).toBeDisabled();
    await userEvent.setup().click(button(/^Remove task: b+$/));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(button('Add 1 to my list')).toBeEnabled();
  });
});

describe('submission and the ready step', () => {
  it('sets up the list with every title and the system time zone, then shows it ready', async () => {
    const user = userEvent.setup();
    const run = vi.spyOn(store, 'runAction');
    await openFlow({ step: 4, draft: '', tasks: ['Buy milk', 'Call the bank'] });
    await user.type(input(), 'Tidy the desk');
    await user.click(button('Add 3 to my list'));
    await waitFor(() => expect(heading()).toHaveTextContent('Your list is ready.'));
    expect(run).toHaveBeenCalledWith('guest', {
      kind: 'setup',
      titles: ['Buy milk', 'Call the bank', 'Tidy the desk'],
      timezone: systemTimeZone(),
    });
    expect(screen.getByText('3 tasks added')).toBeInTheDocument();
    const rows = within(screen.getByRole('list', { name: 'Your list' })).getAllByRole('listitem');
    expect(rows.map((row) => row.textContent)).toEqual(['Buy milk① Start', 'Call the bankNew', 'Tidy the deskNew']);
    expect(rows[0]).toHaveAttribute('data-active');
    await waitFor(() => expect(heading()).toHaveFocus());
    expect((await guestRow()).onboarding).toEqual({ step: 5, draft: '' });
    expect(screen.queryByRole('button', { name: 'Back' })).toBeNull();
  });

  it('stays on the brain dump with the store’s message when the setup fails', async () => {
    const user = userEvent.setup();
    const titles = Array.from({ length: 201 }, (_, i) => `Task ${i + 1}`);
    await openFlow({ step: 4, draft: '', tasks: titles });
    await user.click(button('Add 201 to my list'));
    await waitFor(() => expect(screen.getByTestId('error')).not.toHaveTextContent(/^$/));
    expect(heading()).toHaveTextContent('Empty your head onto the list.');
    expect((await guestRow()).local.configured).toBe(false);
    expect(draftTitles()).toHaveLength(201);
    expect(button('Add 201 to my list')).toBeEnabled();
  });

  it('does not run the setup when saving the step fails', async () => {
    const user = userEvent.setup();
    await openFlow({ step: 4, draft: '', tasks: ['Buy milk'] });
    vi.spyOn(store, 'storeOnboarding').mockRejectedValue(new Error('Workspace changed'));
    const run = vi.spyOn(store, 'runAction');
    await user.click(button('Add 1 to my list'));
    await waitFor(() => expect(screen.getByTestId('error')).toHaveTextContent('Workspace changed'));
    expect(run).not.toHaveBeenCalled();
  });

  it.each([
    [['Only task'], 'Focus page'],
    [['First', 'Second'], 'List page'],
  ])('starting the first pass over %j opens the %s', async (titles, page) => {
    const user = userEvent.setup();
    await openFlow({ step: 4, draft: '', tasks: titles });
    await user.click(button(`Add ${titles.length} to my list`));
    await user.click(await screen.findByRole('button', { name: 'Start my first pass' }));
    expect(await screen.findByRole('heading', { name: page })).toBeInTheDocument();
    const row = await guestRow();
    expect(row.onboarding).toBeUndefined();
    expect(row.local.pass?.phase).toBe(page === 'Focus page' ? 'focus' : 'choosing');
  });

  it('adds more first by opening the list composer', async () => {
    const user = userEvent.setup();
    await openFlow({ step: 4, draft: '', tasks: ['Buy milk'] });
    await user.click(button('Add 1 to my list'));
    await user.click(await screen.findByRole('button', { name: 'Add more first' }));
    expect(await screen.findByRole('heading', { name: 'List page' })).toBeInTheDocument();
    const row = await guestRow();
    expect(row.onboarding).toBeUndefined();
    expect(row.composeOnOpen).toBe(true);
    expect(row.local.pass).toBeFalsy();
  });

  it('stays on the ready step when starting fails', async () => {
    const user = userEvent.setup();
    await openFlow({ step: 4, draft: '', tasks: ['Buy milk'] });
    await user.click(button('Add 1 to my list'));
    const start = await screen.findByRole('button', { name: 'Start my first pass' });
    vi.spyOn(store, 'runAction').mockRejectedValueOnce(new Error('Could not start'));
    await user.click(start);
    await waitFor(() => expect(screen.getByTestId('error')).toHaveTextContent('Could not start'));
    expect(heading()).toHaveTextContent('Your list is ready.');
    expect(router.state.location.pathname).toBe('/setup');
  });

  it('cannot start a pass when every task is completed', async () => {
    await store.runAction('guest', { kind: 'setup', titles: ['Buy milk'], timezone: 'UTC' });
    const task = (await guestRow()).local.tasks[0]!;
    await store.runAction('guest', { kind: 'cross-list', taskId: task.id });
    await openFlow();
    expect(screen.getByText('0 tasks added')).toBeInTheDocument();
    expect(button('Start my first pass')).toBeDisabled();
    expect(button('Add more first')).toBeEnabled();
  });

  it('shows Saving… and disables both buttons while the start runs', async () => {
    const user = userEvent.setup();
    await openFlow({ step: 4, draft: '', tasks: ['Buy milk', 'Call the bank'] });
    await user.click(button('Add 2 to my list'));
    const start = await screen.findByRole('button', { name: 'Start my first pass' });
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    const real = store.runAction;
    vi.spyOn(store, 'runAction').mockImplementation(async (...args) => {
      await held;
      return real(...args);
    });
    await user.click(start);
    expect(button('Saving…')).toBeDisabled();
    expect(button('Add more first')).toBeDisabled();
    await act(async () => release());
    expect(await screen.findByRole('heading', { name: 'List page' })).toBeInTheDocument();
  });
});

describe('the sample session of the third rule', () => {
  const slider = () => screen.getByRole('slider', { name: 'Slide to cross off task' });
  const crossOff = async () => {
    fireEvent.change(slider(), { target: { value: '100' } });
    fireEvent.keyUp(slider(), { key: 'End' });
    await screen.findByRole('group', { name: 'Is it finished?' });
  };
  const sampleRows = () =>
    within(screen.getByRole('list', { name: 'Sample session' }))
      .getAllByRole('listitem')
      .map((item) => item.textContent);

  it('enables the next step once a task continued with more to do comes round again', async () => {
    const user = userEvent.setup();
    await openFlow({ step: 3 });
    const next = button('Got it, now my list');
    expect(next).toBeDisabled();
    expect(screen.getByText('Your session · 3 left')).toBeInTheDocument();

    await crossOff();
    expect(sampleRows()[0]).toContain('Crossed off');
    const title = screen.getByRole('textbox', { name: 'Continuation task title' });
    await user.clear(title);
    await user.type(title, 'Tidy one drawer');
    await user.click(screen.getByRole('button', { name: /More to do/ }));
    expect(sampleRows()).toEqual([
      'Ask Brenik for screenshotsNow',
      'Draft case study outline',
      expect.stringMatching(/^Tidy one drawer.*Comes round$/),
    ]);
    expect(next).toBeDisabled();

    for (let i = 0; i < 2; i++) {
      await crossOff();
      await user.click(screen.getByRole('button', { name: /^Done/ }));
    }
    expect(sampleRows()).toEqual([expect.stringMatching(/^Tidy one drawer.*Back again$/)]);
    expect(screen.getByRole('img', { name: 'Crossed off 1 time' })).toBeInTheDocument();
    expect(screen.getByText('Your session · 2 finished · 1 left')).toBeInTheDocument();
    expect(next).toBeEnabled();
  });

  it('starts the sample anew after leaving the step', async () => {
    const user = userEvent.setup();
    await openFlow({ step: 3 });
    await crossOff();
    await user.click(screen.getByRole('button', { name: /^Done/ }));
    expect(screen.getByText('Your session · 1 finished · 2 left')).toBeInTheDocument();
    await user.click(button('Back'));
    await waitFor(() => expect(heading()).toHaveTextContent('Ask: what do I want to do before this?'));
    await user.click(button('Next'));
    await waitFor(() => expect(screen.getByText('Your session · 3 left')).toBeInTheDocument());
  });
});
