import { describe, expect, it } from 'vitest';
import { readKeyboardArea } from './keyboardArea';

const viewport = (height: number, offsetTop: number) => ({ height, offsetTop }) as VisualViewport;

describe('readKeyboardArea', () => {
  it.each([
    ['no visual viewport', 800, null, { inset: 0, height: 800 }],
    ['no keyboard', 800, viewport(800, 0), { inset: 0, height: 800 }],
    ['a keyboard of 300', 800, viewport(500, 0), { inset: 300, height: 500 }],
    ['a keyboard with the page scrolled up by 100', 800, viewport(500, 100), { inset: 200, height: 500 }],
    ['a visible area that overshoots the window', 800, viewport(790, 40), { inset: 0, height: 790 }],
  ])('%s', (_case, innerHeight, visualViewport, expected) => {
    expect(readKeyboardArea({ innerHeight, visualViewport })).toEqual(expected);
  });
});
