// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen } from '@testing-library/react';
import { Profiler } from 'react';
import userEvent from '@testing-library/user-event';
import { CrossMarks } from './CrossMarks';
import { FocusTimer } from './FocusTimer';
import { LiveFocusTimer } from './LiveFocusTimer';
import { StatsRow } from './StatsRow';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('CrossMarks', () => {
  it.each([0, -1, 0.5])('draws nothing for %s', (count) => {
    const { container } = render(<CrossMarks count={count} />);
    expect(container).toBeEmptyDOMElement();
  });

  it.each([
    [1, 'Crossed off 1 time'],
    [4, 'Crossed off 4 times'],
  ])('draws %s ticks labelled "%s"', (count, label) => {
    render(<CrossMarks count={count} />);
    const marks = screen.getByRole('img', { name: label });
    expect(marks.querySelectorAll('[data-mark-tick]')).toHaveLength(count);
  });
});

describe('FocusTimer', () => {
  it.each([
    [true, 'Pause timer', 'text-foreground'],
    [false, 'Start timer', 'text-muted-foreground'],
  ])('running %s: the button reads "%s" and toggles', async (running, label, colour) => {
    const onToggle = vi.fn();
    render(<FocusTimer seconds={3725} running={running} onToggle={onToggle} />);
    const timer = screen.getByRole('timer', { name: 'Focus time' });
    expect(timer).toHaveTextContent('1:02:05');
    expect(timer).toHaveClass(colour);
    await userEvent.click(screen.getByRole('button', { name: label }));
    expect(onToggle).toHaveBeenCalledTimes(1);
  });
});

describe('LiveFocusTimer', () => {
  const START = Date.parse('2026-03-02T09:00:00Z');

  function mount(pass: { elapsedSeconds: number; focusStartedAt: string | null }) {
    const commits = vi.fn();
    const view = (p: typeof pass) => (
      <Profiler id="owner" onRender={commits}>
        <LiveFocusTimer pass={p} onToggle={() => undefined} />
      </Profiler>
    );
    const { rerender } = render(view(pass));
    return { commits, rerender: (p: typeof pass) => rerender(view(p)) };
  }
  const clock = () => screen.getByRole('timer', { name: 'Focus time' }).textContent;
  const tick = (ms: number) => act(() => vi.advanceTimersByTime(ms));

  it('counts by the second without rendering anything, and shows a new pass at once', () => {
    vi.useFakeTimers({ now: START + 500 });
    const { commits, rerender } = mount({ elapsedSeconds: 58, focusStartedAt: new Date(START).toISOString() });
    expect(clock()).toBe('00:58');
    const rendered = commits.mock.calls.length;
    tick(1000);
    expect(clock()).toBe('00:59');
    tick(2000);
    expect(clock()).toBe('01:01');
    expect(commits).toHaveBeenCalledTimes(rendered);
    // Paused at 00:40 by the owner: the clock shows it at once and stays there.
    rerender({ elapsedSeconds: 40, focusStartedAt: null });
    expect(clock()).toBe('00:40');
    tick(5000);
    expect(clock()).toBe('00:40');
    // Resumed, then the same still value again: the clock is rewritten, not left where it ran to.
    rerender({ elapsedSeconds: 40, focusStartedAt: new Date(Date.now()).toISOString() });
    tick(3000);
    expect(clock()).toBe('00:43');
    rerender({ elapsedSeconds: 40, focusStartedAt: null });
    expect(clock()).toBe('00:40');
  });

  it("keeps the clock's box to the shape of its digits, also when a tick adds the hour", () => {
    vi.useFakeTimers({ now: START });
    mount({ elapsedSeconds: 3598, focusStartedAt: new Date(START).toISOString() });
    const timer = screen.getByRole('timer', { name: 'Focus time' });
    expect([timer.textContent, timer.dataset.shape]).toEqual(['59:58', '00:00']);
    tick(2000);
    expect([timer.textContent, timer.dataset.shape]).toEqual(['1:00:00', '0:00:00']);
  });
});

describe('StatsRow', () => {
  it('shows only values above 0, in the given order, each over its label', () => {
    render(
      <StatsRow
        stats={[
          [3, 'crossed off'],
          [0, 'done'],
          [false, 'hours'],
          [1.5, 'days on the list'],
        ]}
      />,
    );
    const values = screen.getAllByRole('definition').map((d) => d.textContent);
    const labels = screen.getAllByRole('term').map((d) => d.textContent);
    expect(values).toEqual(['3', '1.5']);
    expect(labels).toEqual(['crossed off', 'days on the list']);
  });
});
