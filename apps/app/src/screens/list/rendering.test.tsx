// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import type { ReactElement } from 'react';
import { ListPage } from '../ListPage';
import { renderListRoute, workspaceOfTitles } from './list.testkit';
import { BUSY_SHOWN_AFTER_MS } from './row/rowState';

// Every row draws its title through CrossedText: its renders say which rows rendered.
const rendered: string[] = [];
vi.mock('@/ui/focus-widgets', async (importOriginal) => {
  const actual = await importOriginal<typeof import('@/ui/focus-widgets')>();
  return {
    ...actual,
    CrossedText: (props: Parameters<typeof actual.CrossedText>[0]) => {
      rendered.push(String((props.children as ReactElement<{ children: string }>).props.children));
      return actual.CrossedText(props);
    },
  };
});

const now = new Date('2026-03-04T12:00:00.000Z');
const titles = Array.from({ length: 24 }, (_, i) => `Task ${i + 1}`);
const doc = () => workspaceOfTitles(titles);

const handle = (title: string) => screen.getByRole('button', { name: `Cross off: ${title}` });
const keyboardActivate = (element: HTMLElement) => fireEvent.click(element, { detail: 0 });

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(window, 'scrollBy').mockImplementation(() => {});
  vi.spyOn(window, 'scrollTo').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

// Whole journeys through the list page; a busy machine makes them slow.
describe('a long list', { timeout: 40_000 }, () => {
  it('re-renders only the rows an action changed, and none while typing', async () => {
    const { user } = renderListRoute(() => <ListPage />, doc(), { now });
    await screen.findByRole('button', { name: 'Task 24' });

    rendered.length = 0;
    const input = screen.getByRole('textbox', { name: 'Add a task to the list' });
    await user.type(input, 'Stamps');
    expect(rendered).toEqual([]);

    await user.keyboard('{Enter}');
    await screen.findByRole('button', { name: 'Stamps' });
    expect(new Set(rendered)).toEqual(new Set(['Stamps']));

    rendered.length = 0;
    keyboardActivate(handle('Task 12'));
    const crossedHandle = await screen.findByRole('button', { name: 'Cross off again to delete: Task 12' });
    await waitFor(() => expect(crossedHandle).not.toHaveAttribute('aria-busy'));
    expect(new Set(rendered)).toEqual(new Set(['Task 12']));

    rendered.length = 0;
    await user.click(screen.getByRole('button', { name: 'Task 20' }));
    const dialog = await screen.findByRole('dialog');
    fireEvent.change(within(dialog).getByRole('textbox', { name: 'Task title' }), { target: { value: 'Task twenty' } });
    // A rename moves no row: their places among the rows are left as they are, not written again.
    const rewritten: string[] = [];
    const places = new MutationObserver((records) => rewritten.push(...records.map((r) => r.attributeName!)));
    places.observe(document.body, {
      subtree: true,
      attributeFilter: ['data-index', 'aria-posinset', 'aria-setsize'],
    });
    await user.click(within(dialog).getByRole('button', { name: 'Save' }));
    await screen.findByRole('button', { name: 'Task twenty' });
    expect(new Set(rendered)).toEqual(new Set(['Task 20', 'Task twenty']));
    places.disconnect();
    expect(rewritten).toEqual([]);
  });

  it('refuses a cross while an action runs, and shows the handles disabled only once it lasts', async () => {
    const { control, user } = renderListRoute(() => <ListPage />, doc(), { now });
    await screen.findByRole('button', { name: 'Task 24' });
    let release = () => {};
    control.hold = new Promise<void>((resolve) => (release = resolve));

    await user.type(screen.getByRole('textbox', { name: 'Add a task to the list' }), 'Stamps{Enter}');
    expect(control.actions.map((a) => a.kind)).toEqual(['capture']);
    // A short action leaves every other row as it was...
    expect(handle('Task 3')).not.toBeDisabled();
    // ...but the row does not act on it.
    keyboardActivate(handle('Task 3'));
    expect(control.actions.map((a) => a.kind)).toEqual(['capture']);

    await waitFor(() => expect(handle('Task 3')).toBeDisabled(), { timeout: BUSY_SHOWN_AFTER_MS + 1000 });
    expect(handle('Task 23')).toBeDisabled();

    control.hold = undefined;
    await act(async () => release());
    await screen.findByRole('button', { name: 'Stamps' });
    expect(handle('Task 3')).not.toBeDisabled();
    keyboardActivate(handle('Task 3'));
    await screen.findByRole('button', { name: 'Cross off again to delete: Task 3' });
    expect(control.actions.map((a) => a.kind)).toEqual(['capture', 'cross-list']);
  });
});
