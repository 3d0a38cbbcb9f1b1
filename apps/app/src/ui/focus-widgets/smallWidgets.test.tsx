// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { CrossMarks } from './CrossMarks';
import { FocusTimer } from './FocusTimer';
import { StatsRow } from './StatsRow';

afterEach(cleanup);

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
