// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FOCUS_DRAFT_EVENT, hasFocusDraft, registerFocusDraft } from './focusDraft';

afterEach(() => registerFocusDraft(null, null, false));

describe('focus draft record', () => {
  it.each<[string, [string | null, string | null, boolean], [string | null, string | null], boolean]>([
    ['the recorded task of the pass', ['p1', 't1', true], ['p1', 't1'], true],
    ['another task of the same pass', ['p1', 't1', true], ['p1', 't2'], false],
    ['the same task in another pass', ['p1', 't1', true], ['p2', 't1'], false],
    ['a clean record', ['p1', 't1', false], ['p1', 't1'], false],
    ['the record the screen leaves behind', [null, null, false], [null, null], false],
  ])('%s', (_case, recorded, asked, expected) => {
    registerFocusDraft(...recorded);
    expect(hasFocusDraft(...asked)).toBe(expected);
  });

  it('announces every change after recording it', () => {
    const seen: boolean[] = [];
    const listener = vi.fn(() => seen.push(hasFocusDraft('p1', 't1')));
    window.addEventListener(FOCUS_DRAFT_EVENT, listener);
    try {
      registerFocusDraft('p1', 't1', true);
      registerFocusDraft('p1', 't1', false);
    } finally {
      window.removeEventListener(FOCUS_DRAFT_EVENT, listener);
    }
    expect(seen).toEqual([true, false]);
  });
});
