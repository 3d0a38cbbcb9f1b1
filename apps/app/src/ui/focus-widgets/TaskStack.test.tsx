// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState, type ReactNode } from 'react';
import { TaskStack, type TaskStackItem } from './TaskStack';

afterEach(cleanup);

const items = (n: number, patch: Partial<TaskStackItem> = {}): TaskStackItem[] =>
  Array.from({ length: n }, (_, i) => ({ id: `t${i}`, title: `Task ${i}`, completed: false, marks: i % 3, ...patch }));

function setup(
  stack: TaskStackItem[],
  props: { busy?: boolean; status?: ReactNode; children?: ReactNode; queue?: boolean; keyboardHint?: boolean } = {},
) {
  const onToggle = vi.fn();
  function Owner() {
    const [expanded, setExpanded] = useState(false);
    return (
      <>
        <TaskStack
          stack={stack}
          expanded={expanded}
          busy={props.busy ?? false}
          queue={props.queue}
          keyboardHint={props.keyboardHint}
          status={props.status}
          onToggle={() => {
            onToggle();
            setExpanded((e) => !e);
          }}
        >
          {props.children}
        </TaskStack>
        <button type="button">outside</button>
      </>
    );
  }
  const view = render(<Owner />);
  const edges = () => view.container.querySelectorAll('[data-stack-edge]').length;
  return { onToggle, view, edges };
}

describe('TaskStack', () => {
  it('a stack of one has no toggle, no list and no edges', () => {
    const { edges } = setup(items(1));
    const button = screen.getByRole('button', { name: /Task 0/ });
    expect(button).toBeDisabled();
    expect(button).not.toHaveAttribute('aria-expanded');
    expect(screen.queryByRole('list', { hidden: true })).not.toBeInTheDocument();
    expect(edges()).toBe(0);
    expect(screen.getByText('Your stack · 1')).toBeInTheDocument();
  });

  it.each([
    [2, 1],
    [5, 4],
    [6, 4],
  ])('a stack of %s shows %s edges', (n, count) => {
    expect(setup(items(n)).edges()).toBe(count);
  });

  it('draws the edges inset 12 px more each, up to 48 px', () => {
    const { view } = setup(items(6));
    const insets = Array.from(view.container.querySelectorAll<HTMLElement>('[data-stack-edge]')).map(
      (e) => e.style.marginLeft,
    );
    expect(insets).toEqual(['12px', '24px', '36px', '48px']);
  });

  it('opens into a list of the other picks counting down to the first pick', async () => {
    const user = userEvent.setup();
    const { onToggle } = setup(items(4), { queue: true, keyboardHint: true });
    expect(screen.getByText('Your queue · 4')).toBeInTheDocument();
    const toggle = screen.getByRole('button', { name: /Task 0/ });
    expect(toggle).toHaveAttribute('aria-expanded', 'false');
    expect(toggle).toHaveAttribute('aria-controls', 'stack-picks');

    await user.click(toggle);
    expect(onToggle).toHaveBeenCalledTimes(1);
    expect(toggle).toHaveAttribute('aria-expanded', 'true');
    const list = screen.getByRole('list', { name: 'Your queue' });
    expect(list).toHaveAttribute('id', 'stack-picks');
    const rows = within(list).getAllByRole('listitem');
    expect(rows.map((r) => r.textContent)).toEqual(['3Task 1', '2Task 2', '1Task 3FIRST']);
    expect(within(rows[1]!).getByRole('img', { name: 'Crossed off 2 times' })).toBeInTheDocument();
    expect(screen.getByText('S to close')).toBeInTheDocument();
  });

  it('Escape closes the open list, is consumed and puts the focus back on the toggle', async () => {
    const user = userEvent.setup();
    const { onToggle } = setup(items(3));
    const toggle = screen.getByRole('button', { name: /Task 0/ });
    await user.click(toggle);
    screen.getByRole('button', { name: 'outside' }).focus();
    const consumed = !fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(consumed).toBe(true);
    expect(onToggle).toHaveBeenCalledTimes(2);
    expect(toggle).toHaveFocus();
    expect(screen.queryByRole('list')).not.toBeInTheDocument();
    // Closed: Escape is no longer taken.
    expect(fireEvent.keyDown(document.body, { key: 'Escape' })).toBe(true);
    expect(onToggle).toHaveBeenCalledTimes(2);
  });

  it('a press outside the list and the toggle closes it; a press inside does not', async () => {
    const user = userEvent.setup();
    const { onToggle } = setup(items(3));
    await user.click(screen.getByRole('button', { name: /Task 0/ }));
    fireEvent.pointerDown(screen.getByText('Task 2'));
    expect(onToggle).toHaveBeenCalledTimes(1);
    fireEvent.pointerDown(screen.getByRole('button', { name: 'outside' }));
    expect(onToggle).toHaveBeenCalledTimes(2);
    expect(screen.queryByRole('list')).not.toBeInTheDocument();
  });

  it('places the open list under its anchor', async () => {
    const user = userEvent.setup();
    setup(items(3));
    const toggle = screen.getByRole('button', { name: /Task 0/ });
    toggle.getBoundingClientRect = () => ({ top: 100, bottom: 148, left: 20, width: 300 }) as DOMRect;
    await user.click(toggle);
    const list = screen.getByRole('list');
    expect(list.style.position).toBe('fixed');
    expect(list.style.top).toBe('154px');
    expect(list.style.left).toBe('20px');
    expect(list.style.width).toBe('300px');
  });

  it('busy disables the toggle', () => {
    setup(items(3), { busy: true });
    expect(screen.getByRole('button', { name: /Task 0/ })).toBeDisabled();
  });

  it('strikes the first title when that task is completed', () => {
    const { view } = setup(items(2, { completed: true }));
    expect(view.container.querySelector('[data-first-title]')).toHaveClass('line-through');
  });

  it('the card form holds the children under a header toggle reading the count', async () => {
    const user = userEvent.setup();
    setup(items(3), { children: <h2>The task</h2> });
    expect(screen.getByRole('heading', { name: 'The task' })).toBeInTheDocument();
    const toggle = screen.getByRole('button', { name: '3 in stack' });
    await user.click(toggle);
    expect(screen.getByRole('list', { name: 'Your stack' })).toBeInTheDocument();
  });

  it('a status replaces the toggle and keeps the stack closed', () => {
    const { edges } = setup(items(3), { status: <span>Crossed off</span>, children: <p>Body</p> });
    expect(screen.getByText('Crossed off')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /in stack/ })).not.toBeInTheDocument();
    expect(screen.queryByRole('list', { hidden: true })).not.toBeInTheDocument();
    expect(edges()).toBe(2);
  });
});
