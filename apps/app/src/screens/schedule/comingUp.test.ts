import { describe, expect, it } from 'vitest';
import { task, workspace } from '@/domain/reducer.testkit';
import { comingUpGroupLabel, comingUpSchedules } from './comingUp';
import { every, once, schedule } from './schedule.testkit';

const today = '2026-03-04'; // a Wednesday

describe('comingUpGroupLabel', () => {
  const nextWeekStart = '2026-03-09';
  it.each([
    ['2026-03-03', 'Waiting to arrive'],
    ['2026-03-04', 'This week'],
    ['2026-03-08', 'This week'],
    ['2026-03-09', 'Next week'],
    ['2026-03-15', 'Next week'],
    // Three weeks ahead: its month and year.
    ['2026-03-25', 'March 2026'],
    ['2027-01-01', 'January 2027'],
  ])('%s is under %s', (date, label) => {
    expect(comingUpGroupLabel(date, today, nextWeekStart)).toBe(label);
  });
});

describe('comingUpSchedules', () => {
  const open = task('t-open', 'Gym', 1);
  const docWith = (...schedules: ReturnType<typeof schedule>[]) => workspace([open], { schedules });

  it('lists the active schedules by next arrival, then id, each group headed once', () => {
    const entries = comingUpSchedules(
      docWith(
        schedule('b', 'Bills', once('2026-03-25')),
        schedule('gone', 'Deleted', once('2026-03-05'), { state: 'deleted' }),
        schedule('landed', 'Done', once('2026-03-01'), { state: 'done' }),
        schedule('a', 'Rent', once('2026-03-25')),
        schedule('late', 'Missed', every('day', 1, '2026-03-01'), { nextDate: '2026-03-02' }),
        schedule('c', 'Call', once('2026-03-06')),
        schedule('d', 'Dentist', once('2026-03-10')),
      ),
      today,
    );
    expect(entries.map((e) => [e.schedule.id, e.arrival, e.group, e.firstOfGroup])).toEqual([
      ['late', '2026-03-02', 'Waiting to arrive', true],
      ['c', '2026-03-06', 'This week', true],
      ['d', '2026-03-10', 'Next week', true],
      ['a', '2026-03-25', 'March 2026', true],
      ['b', '2026-03-25', 'March 2026', false],
    ]);
  });

  it('shows a due repeating schedule whose task is still open at its following occurrence', () => {
    const weekly = schedule('w', 'Gym', every('week', 1, '2026-02-25'), { nextDate: today, currentTaskId: open.id });
    const soon = schedule('s', 'Soon', once('2026-03-07'));
    expect(comingUpSchedules(docWith(weekly, soon), today).map((e) => [e.schedule.id, e.arrival, e.group])).toEqual([
      ['s', '2026-03-07', 'This week'],
      ['w', '2026-03-11', 'Next week'],
    ]);
  });

  it.each([
    [1, ['This week', 'Next week']],
    // Weeks from Saturday: the 7th already starts next week.
    [6, ['Next week', 'Next week']],
  ])('groups by the workspace’s week start %s', (weekStartsOn, groups) => {
    const doc = workspace([], {
      weekStartsOn,
      schedules: [schedule('x', 'X', once('2026-03-07')), schedule('y', 'Y', once('2026-03-09'))],
    });
    expect(comingUpSchedules(doc, today).map((e) => e.group)).toEqual(groups);
  });
});
