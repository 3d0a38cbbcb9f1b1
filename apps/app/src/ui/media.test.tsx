// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen } from '@testing-library/react';
import { useMediaQuery } from './media';

function Probe({ id, query }: { id: string; query: string }) {
  return <p data-testid={id}>{String(useMediaQuery(query))}</p>;
}

/** A matchMedia whose answers the test can flip, counting the lists it builds. */
function fakeMedia(initial: Record<string, boolean>) {
  const state = { ...initial };
  const listeners = new Map<string, Set<() => void>>();
  const built = vi.fn((query: string) => ({
    media: query,
    get matches() {
      return state[query] ?? false;
    },
    addEventListener: (_: string, listener: () => void) => {
      if (!listeners.has(query)) listeners.set(query, new Set());
      listeners.get(query)!.add(listener);
    },
    removeEventListener: (_: string, listener: () => void) => listeners.get(query)?.delete(listener),
  }));
  vi.stubGlobal('matchMedia', built);
  const flip = (query: string, matches: boolean) => {
    state[query] = matches;
    act(() => listeners.get(query)?.forEach((listener) => listener()));
  };
  return { built, flip };
}

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe('useMediaQuery', () => {
  it('builds one list per query however many components ask, and follows its changes', () => {
    const { built, flip } = fakeMedia({ '(hover: hover)': true });
    const ids = ['a', 'b', 'c'];
    const view = render(
      <>
        {ids.map((id) => (
          <Probe key={id} id={id} query="(hover: hover)" />
        ))}
        <Probe id="narrow" query="(max-width: 767px)" />
      </>,
    );
    view.rerender(
      <>
        {ids.map((id) => (
          <Probe key={id} id={id} query="(hover: hover)" />
        ))}
        <Probe id="narrow" query="(max-width: 767px)" />
      </>,
    );
    expect(built.mock.calls.map(([query]) => query).sort()).toEqual(['(hover: hover)', '(max-width: 767px)']);
    expect(ids.map((id) => screen.getByTestId(id).textContent)).toEqual(['true', 'true', 'true']);

    flip('(hover: hover)', false);
    expect(ids.map((id) => screen.getByTestId(id).textContent)).toEqual(['false', 'false', 'false']);
    expect(screen.getByTestId('narrow').textContent).toBe('false');
  });

  it('asks a replaced matchMedia afresh', () => {
    fakeMedia({ '(hover: hover)': true });
    render(<Probe id="first" query="(hover: hover)" />);
    expect(screen.getByTestId('first').textContent).toBe('true');
    cleanup();
    fakeMedia({ '(hover: hover)': false });
    render(<Probe id="second" query="(hover: hover)" />);
    expect(screen.getByTestId('second').textContent).toBe('false');
  });
});
