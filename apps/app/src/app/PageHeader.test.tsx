// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render, screen } from '@testing-library/react';
import type { Pass, WorkspaceDocument } from '@/domain';
import { crossed, task, workspace } from '@/domain/reducer.testkit';
import { PageHeader, openCountLabel } from './PageHeader';
import { WorkspaceContext, WorkspaceStatusStore, type WorkspaceContextValue } from './workspace';

afterEach(cleanup);

const now = new Date('2026-03-04T12:00:00.000Z'); // a Wednesday
const open = [1, 2, 3, 4].map((n) => task(`o${n}`, `Open ${n}`, n));
const doneThisWeek = [1, 2, 3, 4, 5].map((n) =>
  crossed(`d${n}`, `Done ${n}`, 10 + n, `a${n}`, '2026-03-03T09:00:00.000Z'),
);
const doneLastWeek = [crossed('old', 'Old', 20, 'a-old', '2026-02-25T09:00:00.000Z')];
const tasks = [...open, ...doneThisWeek, ...doneLastWeek];
const pass = (phase: Pass['phase']) => ({ id: 'p1', phase }) as Pass;

describe('open count', () => {
  it.each<[string, Pass | null, string]>([
    ['without a pass', null, '4 open of 9'],
    ['after a finished pass', pass('done'), '4 open of 9'],
    ['while choosing', pass('choosing'), '4 open'],
    ['while focusing', pass('focus'), '4 open'],
  ])('%s', (_, p, label) => {
    expect(openCountLabel(workspace(tasks, { pass: p }), now)).toBe(label);
  });

  it('counts 0 open when everything is done', () => {
    expect(openCountLabel(workspace(doneThisWeek), now)).toBe('0 open of 5');
  });
});

function renderHeader(doc: WorkspaceDocument, props: Parameters<typeof PageHeader>[0]) {
  const value = { workspace: doc, now, status: new WorkspaceStatusStore() } as WorkspaceContextValue;
  return render(
    <WorkspaceContext.Provider value={value}>
      <PageHeader {...props} />
    </WorkspaceContext.Provider>,
  );
}

describe('PageHeader', () => {
  it.each<[string, number | undefined, string | undefined, string]>([
    ['the open count in a week from Monday', undefined, undefined, 'Mar 2 – 8 · 4 open of 9'],
    ['the open count in a week from Sunday', 0, undefined, 'Mar 1 – 7 · 4 open of 9'],
    ['the page’s own detail', undefined, '3 crossed off', 'Mar 2 – 8 · 3 crossed off'],
  ])('shows the week range and %s', (_, weekStartsOn, detail, caption) => {
    renderHeader(workspace(tasks, weekStartsOn === undefined ? {} : { weekStartsOn }), {
      title: 'Results',
      detail,
      children: <button>Export</button>,
    });
    const heading = screen.getByRole('heading', { level: 1, name: 'Results' });
    expect(heading.previousElementSibling?.textContent?.replace(/\s+/g, ' ')).toBe(caption);
    expect(screen.getByRole('button', { name: 'Export' })).toBeInTheDocument();
  });
});
