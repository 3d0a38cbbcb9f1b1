// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen } from '@testing-library/react';
import { CrossedText } from './CrossedText';

// jsdom has no layout: the text's line boxes come from this table, the box sits at (10, 20).
let lineRects: { left: number; top: number; width: number; height: number }[] = [];
let observed: (() => void) | null = null;

beforeEach(() => {
  lineRects = [
    { left: 10, top: 20, width: 300, height: 20 },
    { left: 10, top: 40, width: 200, height: 20 },
    { left: 10, top: 60, width: 100, height: 20 },
  ];
  (Range.prototype as { getClientRects?: () => unknown }).getClientRects = () => lineRects.map((r) => ({ ...r }));
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({ left: 10, top: 20 } as DOMRect);
  vi.stubGlobal(
    'ResizeObserver',
    class {
      constructor(callback: () => void) {
        observed = callback;
      }
      observe() {}
      disconnect() {
        observed = null;
      }
    },
  );
});
afterEach(() => {
  cleanup();
  delete (Range.prototype as { getClientRects?: unknown }).getClientRects;
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const bars = (selector: string) =>
  Array.from(document.querySelectorAll<HTMLElement>(selector)).map((e) => ({
    left: e.style.left,
    top: e.style.top,
    width: e.style.width,
    height: e.style.height,
  }));

describe('CrossedText', () => {
  it('draws the text unchanged, with its strike lines hidden from assistive technology', () => {
    render(<CrossedText progress={100}>Write the quarterly report</CrossedText>);
    expect(screen.getByText('Write the quarterly report')).toBeInTheDocument();
    const overlay = document.querySelector('[data-strike]')?.parentElement;
    expect(overlay).toHaveAttribute('aria-hidden', 'true');
    expect(overlay).toHaveClass('pointer-events-none');
  });

  it.each([
    [0, []],
    [50, [['0px', '300px']]],
    [
      75,
      [
        ['0px', '300px'],
        ['0px', '150px'],
      ],
    ],
    [
      100,
      [
        ['0px', '300px'],
        ['0px', '200px'],
        ['0px', '100px'],
      ],
    ],
  ])('at %s a three-line text is struck line by line in reading order', (progress, expected) => {
    render(<CrossedText progress={progress}>A task long enough to wrap</CrossedText>);
    expect(bars('[data-strike]').map((b) => [b.left, b.width])).toEqual(expected);
  });

  it('centres bars of the given thickness on 55 % of each line', () => {
    render(
      <CrossedText progress={100} thickness={3}>
        A task
      </CrossedText>,
    );
    expect(bars('[data-strike]').map((b) => [b.top, b.height])).toEqual([
      ['9.5px', '3px'],
      ['29.5px', '3px'],
      ['49.5px', '3px'],
    ]);
  });

  it('scribbles a zig-zag over its own share of the lines', () => {
    render(
      <CrossedText progress={0} secondProgress={60}>
        A task
      </CrossedText>,
    );
    expect(bars('[data-scribble]').map((b) => [b.width, b.top])).toEqual([
      ['300px', '7.5px'],
      ['60px', '27.5px'],
    ]);
    const svg = document.querySelector('[data-scribble] svg');
    expect(svg).toHaveAttribute('width', '300');
    expect(svg?.querySelector('path')?.getAttribute('d')).toMatch(/^M0 7 l3\.85 -7 l3\.85 7/);
  });

  it('reads no layout while nothing is struck, and measures as soon as something is', () => {
    const reads = vi.spyOn(Range.prototype, 'getClientRects');
    const { rerender } = render(<CrossedText progress={0}>A task at rest</CrossedText>);
    expect(reads).not.toHaveBeenCalled();
    expect(observed).toBeNull();

    rerender(<CrossedText progress={50}>A task at rest</CrossedText>);
    expect(reads).toHaveBeenCalled();
    expect(bars('[data-strike]').map((b) => b.width)).toEqual(['300px']);

    // Back at rest the box is no longer watched; struck again, it is measured afresh.
    rerender(<CrossedText progress={0}>A task at rest</CrossedText>);
    expect(observed).toBeNull();
    lineRects = [{ left: 10, top: 20, width: 120, height: 20 }];
    rerender(<CrossedText progress={100}>A task at rest</CrossedText>);
    expect(bars('[data-strike]').map((b) => b.width)).toEqual(['120px']);
  });

  it('measures again when the text changes and when its box is resized', () => {
    const { rerender } = render(<CrossedText progress={100}>Short</CrossedText>);
    expect(bars('[data-strike]')).toHaveLength(3);

    lineRects = [{ left: 10, top: 20, width: 80, height: 20 }];
    rerender(<CrossedText progress={100}>Short</CrossedText>);
    expect(bars('[data-strike]')).toHaveLength(3);
    rerender(<CrossedText progress={100}>Shorter</CrossedText>);
    expect(bars('[data-strike]').map((b) => b.width)).toEqual(['80px']);

    lineRects = [
      { left: 10, top: 20, width: 40, height: 20 },
      { left: 10, top: 40, width: 30, height: 20 },
    ];
    act(() => observed?.());
    expect(bars('[data-strike]').map((b) => b.width)).toEqual(['40px', '30px']);
  });
});
