// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen } from '@testing-library/react';
import type { Attempt, FocusInterval, Task } from '@/domain';
import { accountDocument, resetDatabase, seedAccountRow } from '@/store/testing/fixtures';
import { WorkspaceProvider } from '../workspace';
import { WeeklySummary } from './WeeklySummary';

// A Wednesday; with weeks from Monday this week runs from 2026-12-07 to 2026-12-13.
const NOW = new Date('2026-12-09T12:00:00.000Z');

let ids = 0;
function task(attempts: Array<[at: string, outcome: Attempt['outcome']]>, focus: FocusInterval[] = []): Task {
  const id = `t${++ids}`;
  return {
    id,
    title: id,
    completed: attempts.at(-1)?.[1] === 'done',
    createdAt: '2026-11-01T00:00:00.000Z',
    firstWritten: '2026-11-01T00:00:00.000Z',
    continuationOf: null,
    followUpOf: null,
    position: ids,
    attempts: attempts.map(([at, outcome], i) => ({ id: `${id}-a${i}`, at, passId: null, outcome, title: id })),
    ...(focus.length ? { focusIntervals: focus } : {}),
  };
}

async function showSummary(timezone: string, tasks: Task[]) {
  await seedAccountRow('u1', accountDocument('u1', { configured: true, timezone, tasks }));
  render(
    <WorkspaceProvider>
      <WeeklySummary />
    </WorkspaceProvider>,
  );
  return screen.findByText('This week');
}

const ticks = (className: string) =>
  Array.from(document.querySelectorAll('[data-ticks] [data-mark-tick]')).filter((tick) =>
    tick.classList.contains(className),
  ).length;
const legend = (label: string) => screen.getByText(label).previousElementSibling?.textContent;

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['Date'], now: NOW });
  await resetDatabase();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('WeeklySummary', () => {
  it('counts this week’s crossings and focus time, and nothing of last week', async () => {
    await showSummary('UTC', [
      task(
        [
          ['2026-12-06T23:59:00.000Z', 'continued'],
          ['2026-12-07T00:30:00.000Z', 'continued'],
          ['2026-12-08T09:00:00.000Z', 'done'],
        ],
        [
          { startedAt: '2026-12-01T10:00:00.000Z', endedAt: '2026-12-01T10:30:00.000Z' },
          { startedAt: '2026-12-08T10:00:00.000Z', endedAt: '2026-12-08T10:45:00.000Z' },
        ],
      ),
      task(
        [['2026-12-09T08:00:00.000Z', 'continued']],
        [{ startedAt: '2026-12-09T07:00:00.000Z', endedAt: '2026-12-09T07:20:29.000Z' }],
      ),
    ]);
    expect(ticks('bg-primary')).toBe(1);
    expect(ticks('bg-primary/35')).toBe(2);
    expect(legend('Finished')).toBe('1');
    expect(legend('Worked on')).toBe('2');
    // 65 min 29 s rounds to 65 minutes.
    const worked = screen.getByText('Time worked');
    expect(worked).toHaveClass('sr-only');
    expect(worked.parentElement).toHaveTextContent('Time worked1 h 5 min');
  });

  it.each([
    ['UTC', 0],
    ['Asia/Bangkok', 1],
  ])('places a late Sunday crossing by the workspace’s zone (%s)', async (zone, counted) => {
    await showSummary(zone, [task([['2026-12-06T23:30:00.000Z', 'done']])]);
    expect(legend('Finished')).toBe(String(counted));
    expect(document.querySelector('[data-ticks]') !== null).toBe(counted > 0);
  });

  it('hides the minutes and the ticks in a week with nothing done', async () => {
    await showSummary('UTC', [
      task([], [{ startedAt: '2026-12-08T10:00:00.000Z', endedAt: '2026-12-08T10:00:29.000Z' }]),
    ]);
    expect(screen.queryByText('Time worked')).toBeNull();
    expect(document.querySelector('[data-ticks]')).toBeNull();
    expect(legend('Finished')).toBe('0');
    expect(legend('Worked on')).toBe('0');
  });
});
