import { describe, expect, it } from 'vitest';
import { measureStrikeLines, strikeShares, zigzagPath } from './strikeLines';

const box = { left: 100, top: 50 };
const rect = (left: number, top: number, width: number, height = 20) => ({ left, top, width, height });

describe('measureStrikeLines', () => {
  it('makes one line per rendered line, relative to the box, at 55 % of the line height, in reading order', () => {
    // Rectangles can arrive out of order (bidi runs, inline children).
    const lines = measureStrikeLines([rect(100, 90, 120), rect(100, 50, 300), rect(100, 70, 280)], box);
    expect(lines).toEqual([
      { left: 0, top: 11, width: 300 },
      { left: 0, top: 31, width: 280 },
      { left: 0, top: 51, width: 120 },
    ]);
  });

  it('widens a line with pieces within 1 px of its top, covering both', () => {
    const lines = measureStrikeLines([rect(150, 50, 40), rect(110, 50.8, 20), rect(200, 50.9, 30, 20)], box);
    expect(lines).toEqual([{ left: 10, top: 11, width: 120 }]);
  });

  it('starts a new line for a piece more than 1 px away', () => {
    expect(measureStrikeLines([rect(100, 50, 40), rect(100, 52, 40)], box)).toHaveLength(2);
  });

  it('skips rectangles without a width', () => {
    expect(measureStrikeLines([rect(100, 50, 0), rect(100, 70, 10)], box)).toEqual([{ left: 0, top: 31, width: 10 }]);
  });
});

describe('strikeShares', () => {
  const lines = [
    { left: 0, top: 11, width: 300 },
    { left: 0, top: 31, width: 200 },
    { left: 0, top: 51, width: 100 },
  ];
  it.each([
    [0, [0, 0, 0]],
    [25, [150, 0, 0]],
    [50, [300, 0, 0]],
    [75, [300, 150, 0]],
    [90, [300, 200, 40]],
    [100, [300, 200, 100]],
    [140, [300, 200, 100]],
    [-10, [0, 0, 0]],
  ])('at %s percent strikes %j', (progress, shares) => {
    expect(strikeShares(lines, progress)).toEqual(shares);
  });

  it('has nothing to strike without lines', () => {
    expect(strikeShares([], 100)).toEqual([]);
  });
});

describe('zigzagPath', () => {
  it.each([
    [0, 'M0 7'],
    [3.85, 'M0 7 l3.85 -7'],
    [4, 'M0 7 l3.85 -7 l3.85 7'],
    [11.55, 'M0 7 l3.85 -7 l3.85 7 l3.85 -7'],
  ])('a line %s px wide → %s', (width, path) => {
    expect(zigzagPath(width)).toBe(path);
  });
});
