// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { CrossOffSlider, sliderLabel } from './CrossOffSlider';

afterEach(cleanup);

function deferred() {
  let resolve!: () => void;
  let reject!: (e: Error) => void;
  const promise = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** An owner holding the progress as the focus screen does; rebound drops it to 0 at once. */
function setup(options: { busy?: boolean; next?: string; compact?: boolean; onCross?: () => Promise<unknown> } = {}) {
  const onCross = vi.fn(options.onCross ?? (() => Promise.resolve()));
  const rebound = vi.fn();
  function Owner({ busy }: { busy: boolean }) {
    const [progress, setProgress] = useState(0);
    return (
      <CrossOffSlider
        busy={busy}
        progress={progress}
        next={options.next}
        compact={options.compact}
        onCross={onCross}
        setProgress={setProgress}
        rebound={() => {
          rebound();
          setProgress(0);
        }}
      />
    );
  }
  const view = render(<Owner busy={options.busy ?? false} />);
  const input = screen.getByRole('slider', { name: 'Slide to cross off task' }) as HTMLInputElement;
  const drag = (to: number, pointerId = 1) => {
    fireEvent.pointerDown(input, { pointerId, isPrimary: true, button: 0 });
    fireEvent.change(input, { target: { value: String(to) } });
  };
  return { view, input, onCross, rebound, drag, rerender: (busy: boolean) => view.rerender(<Owner busy={busy} />) };
}

describe('CrossOffSlider release', () => {
  it.each([
    ['a drag released at 94', 94, false],
    ['a drag released at 95', 95, true],
    ['a drag released at 100', 100, true],
  ])('%s crosses: %s', async (_name, value, crosses) => {
    const { input, onCross, rebound, drag } = setup();
    drag(value);
    expect(input.value).toBe(String(value));
    await act(async () => {
      fireEvent.pointerUp(window, { pointerId: 1 });
    });
    expect(onCross).toHaveBeenCalledTimes(crosses ? 1 : 0);
    expect(rebound).toHaveBeenCalledTimes(1);
    expect(input.value).toBe('0');
  });

  it.each([
    ['End', 100, true],
    ['ArrowRight', 1, false],
  ])('releasing the key %s after the input moved to %s crosses: %s', async (key, value, crosses) => {
    const { input, onCross, rebound } = setup();
    fireEvent.change(input, { target: { value: String(value) } });
    await act(async () => {
      fireEvent.keyUp(input, { key });
    });
    expect(onCross).toHaveBeenCalledTimes(crosses ? 1 : 0);
    expect(rebound).toHaveBeenCalledTimes(1);
  });

  it('ignores the release of a different pointer and a secondary button', async () => {
    const { input, onCross, rebound, drag } = setup();
    drag(100, 7);
    fireEvent.pointerUp(window, { pointerId: 8 });
    expect(onCross).not.toHaveBeenCalled();
    expect(rebound).not.toHaveBeenCalled();

    fireEvent.pointerDown(input, { pointerId: 9, isPrimary: true, button: 2 });
    fireEvent.pointerUp(window, { pointerId: 9 });
    expect(onCross).not.toHaveBeenCalled();
    await act(async () => {
      fireEvent.pointerUp(window, { pointerId: 7 });
    });
    expect(onCross).toHaveBeenCalledTimes(1);
  });
});

describe('CrossOffSlider crossing', () => {
  it('shows the saving state until onCross settles, refuses a second release meanwhile, then rebounds', async () => {
    const pending = deferred();
    const { input, onCross, rebound, drag } = setup({ onCross: () => pending.promise });
    drag(100);
    await act(async () => {
      fireEvent.pointerUp(window, { pointerId: 1 });
    });
    expect(screen.getByRole('status', { name: 'Saving task' })).toBeInTheDocument();
    expect(screen.getByText('Saving…')).toBeInTheDocument();
    expect(input).toBeDisabled();
    expect(input).toHaveAttribute('aria-busy', 'true');
    expect(input.value).toBe('100');

    await act(async () => {
      fireEvent.keyUp(input, { key: 'End' });
    });
    expect(onCross).toHaveBeenCalledTimes(1);
    expect(rebound).not.toHaveBeenCalled();

    await act(async () => pending.resolve());
    expect(screen.queryByRole('status', { name: 'Saving task' })).not.toBeInTheDocument();
    expect(input).toBeEnabled();
    expect(rebound).toHaveBeenCalledTimes(1);
    expect(input.value).toBe('0');
  });

  it('settles at 0 without a rebound when the crossing took the slider away', async () => {
    const pending = deferred();
    const rebound = vi.fn();
    const progress: number[] = [];
    function Owner({ crossed }: { crossed: boolean }) {
      const [value, setValue] = useState(0);
      return crossed ? null : (
        <CrossOffSlider
          busy={false}
          progress={value}
          onCross={() => pending.promise}
          setProgress={(next) => {
            progress.push(next);
            setValue(next);
          }}
          rebound={rebound}
        />
      );
    }
    const view = render(<Owner crossed={false} />);
    const input = screen.getByRole('slider', { name: 'Slide to cross off task' }) as HTMLInputElement;
    fireEvent.change(input, { target: { value: '100' } });
    await act(async () => {
      fireEvent.keyUp(input, { key: 'End' });
    });
    // The crossed view replaces the slider before the save is confirmed.
    view.rerender(<Owner crossed />);
    expect(progress.at(-1)).toBe(100);
    await act(async () => pending.resolve());
    expect(rebound).not.toHaveBeenCalled();
    expect(progress.at(-1)).toBe(0);
  });

  it('a failing onCross still ends saving and rebounds, leaving the error to the owner', async () => {
    const pending = deferred();
    const { input, rebound, drag } = setup({ onCross: () => pending.promise });
    drag(97);
    await act(async () => {
      fireEvent.pointerUp(window, { pointerId: 1 });
    });
    await act(async () => pending.reject(new Error('The focused task changed')));
    expect(screen.queryByRole('status', { name: 'Saving task' })).not.toBeInTheDocument();
    expect(rebound).toHaveBeenCalledTimes(1);
    expect(input).toBeEnabled();
  });

  it('does not cross while the owner is busy: the input is disabled and a release rebounds', async () => {
    const { input, onCross, rebound, rerender } = setup();
    fireEvent.change(input, { target: { value: '100' } });
    rerender(true);
    expect(input).toBeDisabled();
    await act(async () => {
      fireEvent.keyUp(input, { key: 'End' });
    });
    expect(onCross).not.toHaveBeenCalled();
    expect(rebound).toHaveBeenCalledTimes(1);
  });
});

describe('CrossOffSlider abandoned drags', () => {
  it.each([
    ['the window losing focus', () => fireEvent.blur(window)],
    [
      'the document becoming hidden',
      () => {
        Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
        fireEvent(document, new Event('visibilitychange'));
      },
    ],
    ['a pointer cancel', () => fireEvent.pointerCancel(window, { pointerId: 1 })],
  ])('%s rebounds without crossing, and the later pointer up does nothing', async (_name, interrupt) => {
    const { onCross, rebound, drag } = setup();
    try {
      drag(100);
      act(interrupt);
      expect(rebound).toHaveBeenCalledTimes(1);
      await act(async () => {
        fireEvent.pointerUp(window, { pointerId: 1 });
      });
      expect(onCross).not.toHaveBeenCalled();
      expect(rebound).toHaveBeenCalledTimes(1);
    } finally {
      Reflect.deleteProperty(document, 'visibilityState');
    }
  });

  it('a blur without a drag does nothing', () => {
    const { rebound } = setup();
    fireEvent.blur(window);
    expect(rebound).not.toHaveBeenCalled();
  });

  it('unmounting during a drag rebounds', () => {
    const { view, rebound, drag } = setup();
    drag(60);
    view.unmount();
    expect(rebound).toHaveBeenCalledTimes(1);
  });
});

describe('CrossOffSlider drawing', () => {
  it.each([
    [false, 0, false, false, 'Slide to cross it off'],
    [false, 0, true, false, 'Slide to cross it off'],
    [false, 0, true, true, 'Slide'],
    [false, 0, false, true, 'Slide to cross it off'],
    [false, 30, false, false, 'Keep going — release at the end'],
    [false, 30, true, false, 'Release at the end'],
    [false, 30, false, true, 'Release at the end'],
    [true, 100, true, true, 'Saving…'],
  ])('saving %s, progress %s, next %s, compact %s → %s', (saving, progress, hasNext, compact, label) => {
    expect(sliderLabel(saving, progress, compact, hasNext)).toBe(label);
  });

  it('describes the next task, marks idleness and hides the line below in the compact form', () => {
    const full = setup({ next: 'Call the bank' });
    expect(full.input).toHaveAccessibleDescription('Then: Call the bank');
    expect(full.input).toHaveAttribute('data-idle');
    expect(screen.getByText('Finished or just made a start? Either way, it counts.')).toBeInTheDocument();
    expect(screen.getByText('Call the bank')).toBeInTheDocument();
    fireEvent.change(full.input, { target: { value: '20' } });
    expect(full.input).not.toHaveAttribute('data-idle');
    cleanup();

    const compact = setup({ compact: true });
    expect(compact.input).not.toHaveAccessibleDescription();
    expect(screen.getByText('Slide to cross it off')).toBeInTheDocument();
    expect(screen.queryByText('Finished or just made a start? Either way, it counts.')).not.toBeInTheDocument();
  });
});
