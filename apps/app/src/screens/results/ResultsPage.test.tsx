// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {
  Outlet,
  RouterProvider,
  createMemoryHistory,
  createRootRoute,
  createRoute,
  createRouter,
} from '@tanstack/react-router';
import type { Attempt, Task, WorkspaceDocument } from '@/domain';
import { crossed, task, workspace } from '@/domain/reducer.testkit';
import { validateResultsSearch } from '@/app/resultsSearch';
import { WorkspaceContext, WorkspaceStatusStore, type WorkspaceContextValue } from '@/app/workspace';
import { ResultsPage } from '../ResultsPage';

// The router restores scroll on every navigation; jsdom has no scrolling.
beforeEach(() => {
  vi.spyOn(window, 'scrollTo').mockImplementation(() => undefined);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const now = new Date('2026-03-04T12:00:00.000Z'); // a Wednesday; the week runs 2026-03-02 to 03-08

const attempt = (id: string, at: string, outcome: Attempt['outcome'], title: string): Attempt => ({
  id,
  at,
  passId: null,
  outcome,
  title,
});
const focus = (startedAt: string, seconds: number) => ({
  startedAt,
  endedAt: new Date(Date.parse(startedAt) + seconds * 1000).toISOString(),
});

// Crossed off with more to do under its first title, then finished under its new one.
const report = task('report', 'Write report', 1, {
  completed: true,
  attempts: [
    attempt('a-draft', '2026-03-03T10:00:00.000Z', 'continued', 'Draft report'),
    attempt('a-report', '2026-03-04T09:00:00.000Z', 'done', 'Write report'),
  ],
  focusIntervals: [focus('2026-03-03T10:00:00.000Z', 2400)],
});
// Worked on and still open.
const bank = task('bank', 'Call bank', 2, {
  attempts: [attempt('a-bank', '2026-03-03T08:00:00.000Z', 'continued', 'Call bank')],
  focusIntervals: [focus('2026-03-03T11:00:00.000Z', 600)],
});
const milk = task('milk', 'Buy milk', 3, { focusIntervals: [focus('2026-03-03T12:00:00.000Z', 29)] });
const lastWeek = crossed('old', 'Old errand', 4, 'a-old', '2026-02-25T09:00:00.000Z');
const open = ['Plan trip', 'Fix bike', 'Read book'].map((title, i) => task(`open-${i}`, title, 10 + i));
const busyWeek = workspace([report, bank, milk, lastWeek, ...open]);
const emptyWeek = workspace([task('only', 'Only task', 1)]);

function renderPage(doc: WorkspaceDocument, url = '/results') {
  const value = { workspace: doc, now, status: new WorkspaceStatusStore() } as WorkspaceContextValue;
  const rootRoute = createRootRoute({
    component: () => (
      <WorkspaceContext.Provider value={value}>
        <Outlet />
      </WorkspaceContext.Provider>
    ),
  });
  const resultsRoute = createRoute({
    getParentRoute: () => rootRoute,
    path: '/results',
    validateSearch: validateResultsSearch,
    component: ResultsPage,
  });
  const router = createRouter({
    routeTree: rootRoute.addChildren([resultsRoute]),
    history: createMemoryHistory({ initialEntries: [url] }),
  });
  render(<RouterProvider router={router} />);
  return { router, user: userEvent.setup() };
}

const caption = (text: string) => screen.findByText(text);
const score = () => document.querySelector('[data-score]')?.textContent;

describe('choosing the period', () => {
  it('shows this week without search parameters and steps to the weeks either side', async () => {
    const { router, user } = renderPage(busyWeek);
    await caption('2026-03-02 — 2026-03-08');
    expect(score()).toBe('3');

    await user.click(screen.getByRole('button', { name: 'Previous period' }));
    await caption('2026-02-23 — 2026-03-01');
    expect(router.state.location.search).toEqual({ period: 'week', date: '2026-02-23' });
    expect(score()).toBe('1');

    await user.click(screen.getByRole('button', { name: 'Next period' }));
    await user.click(screen.getByRole('button', { name: 'Next period' }));
    await caption('2026-03-09 — 2026-03-15');
    expect(router.state.location.search).toEqual({ period: 'week', date: '2026-03-09' });

    // The period lives in the address, so going back returns to the one shown before.
    router.history.back();
    await caption('2026-03-02 — 2026-03-08');
  });

  it.each([
    ['/results', 'Month', { period: 'month' }, '2026-03-01 — 2026-03-31'],
    ['/results?date=2026-01-14', 'Quarter', { period: 'quarter', date: '2026-01-14' }, '2026-01-01 — 2026-03-31'],
    [
      '/results?period=month&date=2025-11-30',
      'Week',
      { period: 'week', date: '2025-11-30' },
      '2025-11-24 — 2025-11-30',
    ],
  ])('from %s the period %s keeps the address’s date', async (url, tab, search, range) => {
    const { router, user } = renderPage(busyWeek, url);
    await screen.findByRole('heading', { name: 'Results' });
    const periods = screen.getByRole('radiogroup', { name: 'Period' });
    await user.click(within(periods).getByRole('radio', { name: tab }));
    await caption(range);
    expect(router.state.location.search).toEqual(search);
    expect(within(periods).getByRole('radio', { name: tab })).toBeChecked();
    expect(within(periods).getAllByRole('radio', { checked: true })).toHaveLength(1);
    // Clicking the chosen period again keeps it (a switch always holds one).
    await user.click(within(periods).getByRole('radio', { name: tab }));
    expect(within(periods).getByRole('radio', { name: tab })).toBeChecked();
    // It owns no panels: nothing on the page may point at one that does not exist.
    for (const el of document.querySelectorAll('[aria-controls]')) {
      expect(document.getElementById(el.getAttribute('aria-controls')!), el.outerHTML).not.toBeNull();
    }
  });

  it.each([
    ['/results?period=month&date=2026-03-31', 'Previous period', '2026-02-01', '2026-02-01 — 2026-02-28'],
    ['/results?period=month&date=2026-01-20', 'Previous period', '2025-12-01', '2025-12-01 — 2025-12-31'],
    ['/results?period=quarter&date=2026-02-10', 'Next period', '2026-04-01', '2026-04-01 — 2026-06-30'],
    ['/results?period=quarter&date=2026-11-10', 'Next period', '2027-01-01', '2027-01-01 — 2027-03-31'],
  ])('from %s, %s puts %s into the address', async (url, button, date, range) => {
    const { router, user } = renderPage(busyWeek, url);
    await screen.findByRole('heading', { name: 'Results' });
    await user.click(screen.getByRole('button', { name: button }));
    await caption(range);
    expect(router.state.location.search).toMatchObject({ date });
  });
  it.each([
    ['/results?period=quarter&date=9999-11-30', 'Next period', 'Previous period'],
    ['/results?period=month&date=1000-01-31', 'Previous period', 'Next period'],
  ])('at %s, %s is off because the address cannot hold that date', async (url, off, on) => {
    const { router, user } = renderPage(busyWeek, url);
    await screen.findByRole('heading', { name: 'Results' });
    expect(screen.getByRole('button', { name: off })).toBeDisabled();
    expect(screen.getByRole('button', { name: on })).toBeEnabled();
    const before = router.state.location.search;
    await user.click(screen.getByRole('button', { name: off }));
    expect(router.state.location.search).toEqual(before);
  });
});

describe('score', () => {
  it('shows a new best with its gain and the sentence against last week', async () => {
    renderPage(busyWeek);
    await screen.findByText('NEW BEST · +2');
    expect(screen.getByText('You beat last week’s 1. Your score to beat next week is 3.')).toBeInTheDocument();
  });

  it('shows a fresh start and no badge for an empty period', async () => {
    renderPage(busyWeek, '/results?date=2026-03-16');
    await screen.findByText('A fresh start. Your first crossed-off task starts the score.');
    expect(score()).toBe('0');
    expect(screen.queryByText(/NEW BEST/)).not.toBeInTheDocument();
  });
});

const columns = () => [...document.querySelectorAll<HTMLElement>('[data-column]')];
const bars = (column: HTMLElement) => [...column.querySelectorAll<HTMLElement>('[data-bar]')];

describe('chart', () => {
  it('labels the chart with every period and draws the shown one last, in the primary colour', async () => {
    renderPage(busyWeek);
    const chart = await screen.findByRole('img');
    const label = chart.getAttribute('aria-label') ?? '';
    expect(label).toMatch(/^01-12: 0 finished, 0 worked on, 0 min worked, /);
    expect(label).toContain('02-23: 1 finished, 0 worked on, 0 min worked, ');
    expect(label.endsWith('03-02: 1 finished, 2 worked on, 50 min worked')).toBe(true);
    expect(screen.getByText('This week')).toBeInTheDocument();
    expect(screen.getByText('weeks')).toBeInTheDocument();

    const all = columns();
    expect(all.map((c) => c.dataset.column)).toEqual([
      '2026-01-12',
      '2026-01-19',
      '2026-01-26',
      '2026-02-02',
      '2026-02-09',
      '2026-02-16',
      '2026-02-23',
      '2026-03-02',
    ]);
    const [finished, workedOn] = bars(all[7]!);
    // Two worked on is the largest count of all eight weeks, so it fills 80 %.
    expect(workedOn!.style.height).toBe('80%');
    expect(finished!.style.height).toBe('40%');
    expect(finished!.className).toContain('bg-primary');
    expect(workedOn!.className).toContain('bg-primary/35');
    expect(all[7]!.className).toContain('text-primary');
    expect(all[6]!.className).toContain('text-muted-foreground');
    expect(within(all[7]!).getByText('50m')).toBeInTheDocument();
  });

  it('stands every bar at the minimum height when all eight periods are empty', async () => {
    renderPage(emptyWeek);
    await screen.findByRole('img');
    const all = columns().flatMap(bars);
    expect(all).toHaveLength(16);
    for (const bar of all) {
      expect(bar.style.height).toBe('0%');
      expect(bar.style.minHeight).toBe('4px');
    }
    const numbers = [...document.querySelectorAll('[data-bar-value]')].map((n) => n.textContent);
    expect(numbers).toEqual(Array(16).fill('0'));
  });

  it('names months and quarters in its captions', async () => {
    renderPage(busyWeek, '/results?period=quarter');
    await screen.findByText('This quarter');
    expect(screen.getByText('quarters')).toBeInTheDocument();
    expect(columns().at(-1)?.textContent).toContain('2026-Q1');
  });
});

describe('totals', () => {
  it('lists finished, worked on and the time worked', async () => {
    renderPage(busyWeek);
    const list = (await screen.findByText('Crossed off, nothing to continue')).closest('dl')!;
    const items = [...list.children].map((item) => [
      item.querySelector('dt')?.textContent,
      [...item.querySelectorAll('dd')].map((dd) => dd.textContent),
    ]);
    expect(items).toEqual([
      ['Finished', ['1', 'Crossed off, nothing to continue']],
      ['Worked on', ['2', 'Crossed off with “continue” added']],
      ['Time worked', ['50 min', 'Timed in focus']],
    ]);
  });
});

describe('time worked', () => {
  it('lists tasks with at least 30 seconds, largest first, each against the largest', async () => {
    renderPage(busyWeek);
    const section = (await screen.findByRole('heading', { name: 'Time worked' })).closest('section')!;
    const rows = within(section).getAllByRole('listitem');
    expect(rows.map((row) => row.dataset.task)).toEqual(['report', 'bank']);
    expect(within(rows[0]!).getByText('40 min')).toBeInTheDocument();
    expect(within(rows[1]!).getByText('10 min')).toBeInTheDocument();
    expect(rows.map((row) => row.querySelector<HTMLElement>('[data-share]')?.style.width)).toEqual(['100%', '25%']);
    // Completed tasks are struck through; open ones are not.
    expect(within(rows[0]!).getByText('Write report').className).toContain('line-through');
    expect(within(rows[1]!).getByText('Call bank').className).not.toContain('line-through');
  });

  it('is absent when no task has 30 seconds of focus in the period', async () => {
    renderPage(workspace([milk]));
    await screen.findByRole('heading', { name: 'Crossed-off tasks' });
    expect(screen.queryByRole('heading', { name: 'Time worked' })).not.toBeInTheDocument();
  });
});

describe('crossed-off tasks', () => {
  const section = async () => (await screen.findByRole('heading', { name: 'Crossed-off tasks' })).closest('section')!;

  it('shows each crossed-off time under its day, with the title of that time', async () => {
    renderPage(busyWeek);
    const items = within(await section()).getAllByRole('listitem');
    const lines = items.map((item) =>
      item.hasAttribute('data-day')
        ? item.textContent
        : [...item.querySelectorAll('p')].map((p) => p.textContent).join(' / ') +
          (within(item).queryByRole('button', { name: 'Add follow-ups' }) ? ' +' : ''),
    );
    expect(lines).toEqual([
      '2026-03-04',
      'Write report / Finished +',
      '2026-03-03',
      'Draft report / Worked on +',
      'Call bank / Worked on',
    ]);
  });

  it('says so when nothing was crossed off', async () => {
    renderPage(emptyWeek);
    expect(within(await section()).getByText('No tasks crossed off in this period.')).toBeInTheDocument();
  });

  it('opens the follow-ups editor for the completed task and clears it on close', async () => {
    const { user } = renderPage(busyWeek);
    const [first] = within(await section()).getAllByRole('button', { name: 'Add follow-ups' });
    await user.click(first!);
    const editor = screen.getByRole('region', { name: 'Follow-ups' });
    expect(within(editor).getByRole('heading', { name: 'Write report' })).toBeInTheDocument();
    await user.click(within(editor).getByRole('button', { name: 'Esc · Close' }));
    expect(screen.queryByRole('region', { name: 'Follow-ups' })).not.toBeInTheDocument();
  });
});

describe('next week', () => {
  it('counts the open tasks and shows the first three in list order', async () => {
    renderPage(busyWeek);
    const aside = await screen.findByRole('complementary', { name: 'Next week' });
    expect(within(aside).getByText('5 open tasks · kept')).toBeInTheDocument();
    expect(
      within(aside)
        .getAllByRole('listitem')
        .map((li) => li.textContent),
    ).toEqual(['Call bank', 'Buy milk', 'Plan trip']);
  });

  it('shows no list when every task is done', async () => {
    const allDone: Task[] = [crossed('x', 'Done', 1, 'a-x', '2026-03-03T09:00:00.000Z')];
    renderPage(workspace(allDone));
    const aside = await screen.findByRole('complementary', { name: 'Next week' });
    expect(within(aside).getByText('0 open tasks · kept')).toBeInTheDocument();
    expect(within(aside).queryByRole('listitem')).not.toBeInTheDocument();
  });

  it.each(['Add to the end', 'Plan next week'])('“%s” opens the capture dialog', async (name) => {
    const { user } = renderPage(busyWeek);
    await user.click(await screen.findByRole('button', { name }));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByRole('heading', { name: 'Add to the end' })).toBeInTheDocument();
    await user.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());
  });
});
