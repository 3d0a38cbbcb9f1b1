import { describe, expect, it } from 'vitest';
import { newWorkspaceDocument, type Task } from '@/domain';
import { allTitles, initialDrafts, isTooLong, openTasksInOrder, taskCount, visibleStep } from './model';

describe('visibleStep', () => {
  it.each([
    [false, undefined, 0],
    [false, { step: 0, draft: '' }, 0],
    [false, { step: 3, draft: '' }, 3],
    [false, { step: 5, draft: '' }, 4],
    [false, { step: 9, draft: '' }, 4],
    [false, { step: -2, draft: '' }, 0],
    [false, { step: Number.NaN, draft: '' }, 0],
    [false, { step: 2.7, draft: '' }, 2],
    [true, undefined, 5],
    [true, { step: 1, draft: '' }, 5],
  ])('configured %s with %o shows step %i', (configured, onboarding, step) => {
    expect(visibleStep(configured, onboarding)).toBe(step);
  });
});

describe('initialDrafts', () => {
  it.each([
    ['nothing stored', undefined, [], ''],
    [
      'a multi-line draft only',
      { step: 4, draft: '  Buy milk \n\n\r\nCall the bank\r\n  \nTidy\rup' },
      ['Buy milk', 'Call the bank', 'Tidy', 'up'],
      '',
    ],
    [
      'stored tasks keep the draft as the input',
      { step: 4, draft: 'half typed', tasks: ['A', 'B'] },
      ['A', 'B'],
      'half typed',
    ],
    ['an empty stored list still wins over the draft', { step: 4, draft: 'x\ny', tasks: [] }, [], 'x\ny'],
  ])('%s', (_name, onboarding, drafts, input) => {
    expect(initialDrafts(onboarding)).toEqual({ drafts, input });
  });

  it('does not share the stored list', () => {
    const stored = { step: 4, draft: '', tasks: ['A'] };
    initialDrafts(stored).drafts.push('B');
    expect(stored.tasks).toEqual(['A']);
  });
});

describe('allTitles and the length limit', () => {
  it.each([
    [['A', 'B'], '  C  ', ['A', 'B', 'C']],
    [['A', 'B'], '   ', ['A', 'B']],
    [[], '', []],
  ])('%j with input %j', (drafts, input, titles) => {
    expect(allTitles(drafts, input)).toEqual(titles);
  });

  it.each([
    ['a'.repeat(500), false],
    ['a'.repeat(501), true],
    ['😀'.repeat(500), false],
    ['😀'.repeat(501), true],
  ])('%#: too long is %s', (title, long) => {
    expect(isTooLong(title)).toBe(long);
  });
});

describe('taskCount', () => {
  it.each([
    [0, '0 tasks'],
    [1, '1 task'],
    [2, '2 tasks'],
  ])('%i → %s', (n, text) => expect(taskCount(n)).toBe(text));
});

describe('openTasksInOrder', () => {
  const task = (id: string, position: number, completed = false): Task => ({
    id,
    title: id,
    completed,
    createdAt: '2026-01-01T00:00:00.000Z',
    firstWritten: '2026-01-01T00:00:00.000Z',
    continuationOf: null,
    followUpOf: null,
    position,
    attempts: [],
  });

  it('drops completed tasks and sorts by position', () => {
    const doc = {
      ...newWorkspaceDocument('UTC'),
      tasks: [task('c', 3), task('a', -1), task('x', 0, true), task('b', 2)],
    };
    expect(openTasksInOrder(doc).map((t) => t.id)).toEqual(['a', 'b', 'c']);
  });
});
