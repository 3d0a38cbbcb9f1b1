import { describe, expect, it } from 'vitest';
import type { Task } from '@/domain';
import { stackItems } from './stackItems';

function task(id: string, title: string, attempts: number, completed = false): Task {
  return {
    id,
    title,
    completed,
    createdAt: '2026-12-07T09:00:00.000Z',
    firstWritten: '2026-12-07T09:00:00.000Z',
    continuationOf: null,
    followUpOf: null,
    position: 0,
    attempts: Array.from({ length: attempts }, () => ({}) as Task['attempts'][number]),
  };
}

describe('stackItems', () => {
  const tasks = [task('a', 'Alpha', 0), task('b', 'Beta', 2, true), task('c', 'Gamma', 1)];

  it('follows the order of the ids, numbering by place in the task list and counting attempts', () => {
    expect(stackItems(tasks, ['c', 'a', 'b'])).toEqual([
      { id: 'c', title: 'Gamma', completed: false, listNumber: 3, marks: 1 },
      { id: 'a', title: 'Alpha', completed: false, listNumber: 1, marks: 0 },
      { id: 'b', title: 'Beta', completed: true, listNumber: 2, marks: 2 },
    ]);
  });

  it('leaves out ids of no existing task', () => {
    expect(stackItems(tasks, ['gone', 'b', 'also-gone']).map((i) => i.id)).toEqual(['b']);
    expect(stackItems([], ['a'])).toEqual([]);
  });
});
