// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { FinishedTotals, TOTALS_MS } from './FinishedTotals';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const totals = { title: 'Renew the passport', days: 3, times: 2, minutes: 90 };

function setup() {
  const onClose = vi.fn();
  const view = render(<FinishedTotals totals={totals} onClose={onClose} />);
  return { onClose, view };
}

describe('FinishedTotals', () => {
  it('shows Done, the struck title and the totals in order', () => {
    setup();
    const status = screen.getByRole('status');
    expect(status).toHaveTextContent('Done');
    expect(status).toHaveTextContent('Renew the passport');
    expect(screen.getAllByRole('definition').map((d) => d.textContent)).toEqual(['3', '2', '1.5']);
    expect(screen.getAllByRole('term').map((d) => d.textContent)).toEqual([
      'days on the list',
      'times worked on',
      'hours',
    ]);
  });

  it('closes by itself after five seconds, once', () => {
    const { onClose } = setup();
    act(() => vi.advanceTimersByTime(TOTALS_MS - 1));
    expect(onClose).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.keyDown(window, { key: 'a' });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('starts draining the countdown bar on the next frame', () => {
    setup();
    const bar = document.querySelector<HTMLElement>('[data-countdown]');
    expect(bar?.style.transform).toBe('scaleX(1)');
    act(() => vi.advanceTimersByTime(20));
    expect(bar?.style.transform).toBe('scaleX(0)');
    expect(bar?.style.transition).toContain(`${TOTALS_MS}ms linear`);
  });

  it.each([
    [{ key: 'Enter' }, true],
    [{ key: 'x' }, true],
    [{ key: 'x', repeat: true }, false],
    [{ key: 'c', metaKey: true }, false],
    [{ key: 'c', ctrlKey: true }, false],
    [{ key: 'Tab', altKey: true }, false],
  ])('key %j closes it: %s', (init, closes) => {
    const { onClose } = setup();
    const consumed = !fireEvent.keyDown(window, init);
    expect(onClose).toHaveBeenCalledTimes(closes ? 1 : 0);
    expect(consumed).toBe(closes);
  });

  it('a click closes it, and a key or the timer arriving before the owner removes it does not close it again', () => {
    const { onClose } = setup();
    fireEvent.click(screen.getByRole('button'));
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole('button'));
    fireEvent.keyDown(window, { key: 'x' });
    act(() => vi.advanceTimersByTime(TOTALS_MS));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('after unmounting, neither the timer nor a key calls onClose', () => {
    const { onClose, view } = setup();
    view.unmount();
    fireEvent.keyDown(window, { key: 'x' });
    act(() => vi.advanceTimersByTime(TOTALS_MS * 2));
    expect(onClose).not.toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
  });
});
