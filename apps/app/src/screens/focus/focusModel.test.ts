// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import type { Pass, TaskTotals } from '@/domain';
import {
  crossedCaption,
  focusedIdOf,
  foldButtonLabel,
  hasDraft,
  measureNoteFold,
  passChanged,
  shortDate,
  titleSizeClass,
} from './focusModel';

const pass = (extra: Partial<Pass>): Pass =>
  ({ id: 'p', phase: 'focus', dots: ['a', 'b', 'c'], activeIndex: 1, crossedTaskId: null, ...extra }) as Pass;

describe('the focused task', () => {
  it.each([
    ['focus picks the active dot', pass({}), 'b'],
    ['crossed names the crossed task', pass({ phase: 'crossed', crossedTaskId: 'z' }), 'z'],
    ['nothing before the first pick', pass({ phase: 'choosing', activeIndex: -1 }), null],
    ['no pass', null, null],
  ])('%s', (_, p, id) => {
    expect(focusedIdOf(p)).toBe(id);
  });
});

describe('a pass moved elsewhere', () => {
  const base = pass({ version: 3 });
  it.each([
    ['the same pass', base, false],
    ['a new version', { ...base, version: 4 }, true],
    ['another phase', { ...base, phase: 'crossed' as const }, true],
    ['another crossed task', { ...base, crossedTaskId: 'a' }, true],
    ['another pass', { ...base, id: 'q' }, true],
    ['the pass gone', null, true],
  ])('%s → %s', (_, current, changed) => {
    expect(passChanged(base, current)).toBe(changed);
  });

  it('two missing passes are the same', () => {
    expect(passChanged(null, undefined)).toBe(false);
  });
});

describe('a draft', () => {
  it.each([
    ['untouched', 'Pay rent', [], false],
    ['an edited next step', 'Pay rent today', [], true],
    ['a blank follow-up row', 'Pay rent', [{ title: '  ' }], false],
    ['a follow-up with a title', 'Pay rent', [{ title: 'Call bank' }], true],
    ['a follow-up with only a note', 'Pay rent', [{ title: '', note: 'ask for Mo' }], true],
  ])('%s → %s', (_, title, drafts, expected) => {
    expect(hasDraft(title, 'Pay rent', drafts)).toBe(expected);
  });
});

describe('title size', () => {
  it.each([
    [60, 'text-[44px]'],
    [61, 'text-[34px]'],
    [120, 'text-[34px]'],
    [121, 'text-[28px]'],
  ])('%i code units → %s', (length, size) => {
    expect(titleSizeClass('x'.repeat(length)).split(' ')[0]).toBe(size);
  });

  it('counts UTF-16 code units, so 31 emoji are long', () => {
    expect(titleSizeClass('😀'.repeat(31))).toContain('text-[34px]');
  });
});

describe('the crossed caption', () => {
  const totals = (days: number, times: number, minutes: number): TaskTotals => ({ title: 't', days, times, minutes });
  it.each([
    ['a first crossing today, under a minute', totals(0, 1, 0), 30, 'Started · <1 min · +1 this week'],
    ['a first crossing a day later', totals(1, 1, 2), 120, 'Started after 1 day · 2 min · +1 this week'],
    ['a first crossing days later', totals(5, 1, 3), 170, 'Started after 5 days · 3 min · +1 this week'],
    [
      'a repeat crossing with earlier time',
      totals(3, 2, 95),
      600,
      'Crossed off · 10 min · 1 h 35 min in all · +1 this week',
    ],
    ['a repeat crossing with no earlier time', totals(3, 2, 10), 600, 'Crossed off · 10 min · +1 this week'],
  ])('%s', (_, t, seconds, caption) => {
    expect(crossedCaption(t, seconds)).toBe(caption);
  });
});

describe('first written date', () => {
  it.each([
    ['2026-01-06T12:00:00Z', 'UTC', 'Jan 6'],
    // Late evening in New York is already the next day in UTC.
    ['2026-01-07T03:00:00Z', 'America/New_York', 'Jan 6'],
    ['not a time', 'UTC', ''],
  ])('%s in %s → %j', (time, zone, text) => {
    expect(shortDate(time, zone)).toBe(text);
  });
});

describe('the note fold', () => {
  // jsdom lays nothing out, so each paragraph's box comes from its data-bottom.
  function note(html: string): HTMLElement {
    const container = document.createElement('div');
    container.innerHTML = `<div class="content">${html}</div>`;
    container.querySelectorAll<HTMLElement>('p').forEach((p) => {
      const bottom = Number(p.dataset.bottom);
      p.getBoundingClientRect = () => ({ top: bottom - 20, bottom }) as DOMRect;
    });
    (container.firstElementChild as HTMLElement).getBoundingClientRect = () => ({ top: 0, bottom: 0 }) as DOMRect;
    return container;
  }

  it.each([
    ['everything fits', '<p data-bottom="40">x</p><p data-bottom="104">x</p>', { cut: null, hidden: 0, inLists: true }],
    [
      'list items below the fold',
      '<p data-bottom="40">x</p><ul><li><p data-bottom="90">x</p></li><li><p data-bottom="130">x</p></li><li><p data-bottom="160">x</p></li></ul>',
      { cut: 90, hidden: 2, inLists: true },
    ],
    [
      'a paragraph below the fold',
      '<p data-bottom="60">x</p><p data-bottom="200">x</p>',
      { cut: 60, hidden: 1, inLists: false },
    ],
    // Once something is hidden, a later short paragraph does not move the cut.
    [
      'a tall first paragraph',
      '<p data-bottom="300">x</p><p data-bottom="20">x</p>',
      { cut: 104, hidden: 2, inLists: false },
    ],
    // The editor leaves an empty paragraph after a list: it is not something to unfold.
    [
      "a checklist with the editor's empty last paragraph",
      '<ul><li><p data-bottom="24">x</p></li><li><p data-bottom="59">x</p></li><li><p data-bottom="94">x</p></li><li><p data-bottom="129">x</p></li><li><p data-bottom="164">x</p></li></ul><p data-bottom="200"></p>',
      { cut: 94, hidden: 2, inLists: true },
    ],
    [
      'an empty paragraph that is not the last',
      '<p data-bottom="60">x</p><p data-bottom="150"></p><p data-bottom="200">x</p>',
      { cut: 60, hidden: 2, inLists: false },
    ],
    [
      'an empty last list item',
      '<ul><li><p data-bottom="60">x</p></li><li><p data-bottom="150"></p></li></ul>',
      { cut: 60, hidden: 1, inLists: true },
    ],
  ])('%s', (_, html, fold) => {
    expect(measureNoteFold(note(html))).toEqual(fold);
  });

  it.each([
    [{ cut: 90, hidden: 1, inLists: true }, false, '1 more item'],
    [{ cut: 90, hidden: 3, inLists: true }, false, '3 more items'],
    [{ cut: 90, hidden: 3, inLists: false }, false, 'Show all'],
    [{ cut: 90, hidden: 3, inLists: true }, true, 'Show less'],
  ])('%j expanded %s reads %j', (fold, expanded, label) => {
    expect(foldButtonLabel(fold, expanded)).toBe(label);
  });
});
