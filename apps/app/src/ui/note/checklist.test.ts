import { describe, expect, it } from 'vitest';
import { countChecklist, hasNote } from './checklist';

describe('countChecklist', () => {
  it.each([
    ['', 0, 0],
    ['plain text\n- a bullet', 0, 0],
    ['- [x] one\n- [ ] two', 1, 2],
    ['* [X] upper\n+ [ ] plus', 1, 2],
    ['1. [x] numbered\n2) [ ] paren', 1, 2],
    ['- [ ] top\n  - [x] nested\n    - [x] deeper', 2, 3],
    ['-[x] no blank after marker', 0, 0],
    ['- [y] other mark', 0, 0],
    ['text - [x] not at line start', 0, 0],
    ['- [x] a\n\nparagraph\n\n- [ ] b\n- [x] c', 2, 3],
  ])('%j → %i of %i', (note, done, total) => {
    expect(countChecklist(note)).toEqual({ done, total });
  });

  it('counts a missing note as empty', () => {
    expect(countChecklist(undefined)).toEqual({ done: 0, total: 0 });
    expect(countChecklist(null)).toEqual({ done: 0, total: 0 });
  });

  it('gives the same count when called again on the same text', () => {
    const note = '- [x] a\n- [ ] b';
    expect(countChecklist(note)).toEqual(countChecklist(note));
  });
});

describe('hasNote', () => {
  it.each([
    [undefined, false],
    [null, false],
    ['', false],
    [' \n\t ', false],
    ['x', true],
    ['  - [ ] a', true],
  ])('%j → %s', (note, expected) => {
    expect(hasNote(note)).toBe(expected);
  });
});
