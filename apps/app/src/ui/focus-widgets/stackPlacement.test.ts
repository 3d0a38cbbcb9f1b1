import { describe, expect, it } from 'vitest';
import { placeStackList } from './stackPlacement';

const viewport = { width: 1000, height: 800 };

describe('placeStackList', () => {
  it.each([
    // anchor, expected
    [
      'plenty of room below: opens downwards, 6 px under the anchor, capped at 280',
      { top: 100, bottom: 148, left: 200, width: 400 },
      { upward: false, left: 200, width: 400, maxHeight: 280, offset: 154 },
    ],
    [
      'cramped below and more room above: opens upwards, 6 px above the anchor',
      { top: 600, bottom: 700, left: 200, width: 400 },
      { upward: true, left: 200, width: 400, maxHeight: 280, offset: 206 },
    ],
    [
      'cramped below but even less above: stays downwards with what is left',
      { top: 100, bottom: 660, left: 200, width: 400 },
      { upward: false, left: 200, width: 400, maxHeight: 126, offset: 666 },
    ],
    [
      'exactly 160 below is not cramped',
      { top: 500, bottom: 626, left: 0, width: 400 },
      { upward: false, left: 8, width: 400, maxHeight: 160, offset: 632 },
    ],
    [
      'an anchor past the right edge is pulled back inside with 8 px to spare',
      { top: 100, bottom: 148, left: 900, width: 300 },
      { upward: false, left: 692, width: 300, maxHeight: 280, offset: 154 },
    ],
    [
      'an anchor wider than the viewport is narrowed to the viewport less 16 px',
      { top: 100, bottom: 148, left: -20, width: 1100 },
      { upward: false, left: 8, width: 984, maxHeight: 280, offset: 154 },
    ],
    [
      'no room anywhere gives no height, never a negative one',
      { top: 5, bottom: 795, left: 10, width: 100 },
      { upward: false, left: 10, width: 100, maxHeight: 0, offset: 801 },
    ],
  ])('%s', (_name, anchor, expected) => {
    expect(placeStackList(anchor, viewport)).toEqual(expected);
  });
});
