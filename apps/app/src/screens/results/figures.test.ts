import { describe, expect, it } from 'vitest';
import type { CrossedOffEntry, PeriodStats, StatsPeriod } from '@/domain';
import { task } from '@/domain/reducer.testkit';
import {
  barPercent,
  chartDescription,
  chartScale,
  columnDuration,
  crossedOffRows,
  newBestBadge,
  periodPlural,
  periodTitle,
  referenceDate,
  scoreSentence,
  sharePercent,
} from './figures';

describe('score sentence', () => {
  it.each<[string, number, number, StatsPeriod, string]>([
    ['a beaten score', 4, 3, 'week', 'You beat last week’s 3. Your score to beat next week is 4.'],
    ['a first score after an empty period', 4, 0, 'week', 'Your score to beat next week is 4.'],
    ['a lower score', 2, 3, 'week', 'Last week: 3. Every task you finish or work on counts.'],
    ['an equal score', 3, 3, 'month', 'Last month: 3. Every task you finish or work on counts.'],
    ['nothing after something', 0, 3, 'week', 'A fresh start. Your first crossed-off task starts the score.'],
    ['nothing after nothing', 0, 0, 'quarter', 'A fresh start. Your first crossed-off task starts the score.'],
    ['a beaten quarter', 7, 5, 'quarter', 'You beat last quarter’s 5. Your score to beat next quarter is 7.'],
  ])('%s', (_, total, previous, period, sentence) => {
    expect(scoreSentence(total, previous, period)).toBe(sentence);
  });

  it('names the gain over the period before in the new-best badge', () => {
    expect(newBestBadge(7, 2)).toBe('NEW BEST · +5');
  });
});

describe('period words', () => {
  it.each<[StatsPeriod, string, string]>([
    ['week', 'Week', 'weeks'],
    ['month', 'Month', 'months'],
    ['quarter', 'Quarter', 'quarters'],
  ])('%s', (period, title, plural) => {
    expect(periodTitle(period)).toBe(title);
    expect(periodPlural(period)).toBe(plural);
  });
});

describe('reference date', () => {
  const lateEvening = new Date('2026-03-01T23:30:00.000Z');
  it.each([
    ['the address’s date wins', '2025-11-20', 'Asia/Bangkok', '2025-11-20'],
    ['today in a zone ahead of UTC', undefined, 'Asia/Bangkok', '2026-03-02'],
    ['today in UTC', undefined, 'UTC', '2026-03-01'],
  ])('%s', (_, searchDate, zone, expected) => {
    expect(referenceDate(searchDate, lateEvening, zone)).toBe(expected);
  });
});

const stats = (label: string, finished: number, workedOn: number, focusSeconds = 0): PeriodStats => ({
  start: `2026-${label}`,
  label,
  finished,
  workedOn,
  total: finished + workedOn,
  focusSeconds,
});

describe('chart', () => {
  it('scales to the largest finished or worked-on count, never below 1', () => {
    expect(chartScale([stats('01-05', 2, 6), stats('01-12', 5, 1)])).toBe(6);
    expect(chartScale([stats('01-05', 0, 0), stats('01-12', 0, 0)])).toBe(1);
  });

  it.each([
    [6, 6, 80],
    [3, 6, 40],
    [0, 6, 0],
    [0, 1, 0],
  ])('a bar of %d against %d stands at %d %% of its column', (value, scale, percent) => {
    expect(barPercent(value, scale)).toBeCloseTo(percent);
  });

  it('describes every column with its counts and focus minutes', () => {
    expect(chartDescription([stats('02-23', 1, 2, 89), stats('03-02', 4, 0, 3900)])).toBe(
      '02-23: 1 finished, 2 worked on, 1 min worked, 03-02: 4 finished, 0 worked on, 1 h 5 min worked',
    );
  });

  it.each([
    [0, ''],
    [29, ''],
    [30, '1m'],
    [1500, '25m'],
    [5400, '1.5h'],
  ])('writes %d focus seconds under a column as %j', (seconds, text) => {
    expect(columnDuration(seconds)).toBe(text);
  });

  it('measures time-worked bars against the largest entry', () => {
    expect(sharePercent(600, 2400)).toBe(25);
    expect(sharePercent(2400, 2400)).toBe(100);
    expect(sharePercent(0, 0)).toBe(0);
  });
});

describe('crossed-off day breaks', () => {
  const entry = (id: string, completedAt: string): CrossedOffEntry => ({
    event: { id, taskId: `t-${id}`, passId: null, completedAt, workedOn: false },
    task: task(`t-${id}`, id, 1),
  });
  const entries = [
    entry('a', '2026-03-04T20:00:00.000Z'),
    entry('b', '2026-03-04T18:00:00.000Z'),
    entry('c', '2026-03-04T09:00:00.000Z'),
    entry('d', '2026-03-03T09:00:00.000Z'),
  ];

  it.each([
    ['UTC', ['2026-03-04', undefined, undefined, '2026-03-03']],
    // Seven hours ahead, the two evening entries already fall on the next day.
    ['Asia/Bangkok', ['2026-03-05', undefined, '2026-03-04', '2026-03-03']],
  ])('in %s', (zone, days) => {
    const rows = crossedOffRows(entries, zone);
    expect(rows.map((row) => row.day)).toEqual(days);
    expect(rows.map((row) => row.entry.event.id)).toEqual(['a', 'b', 'c', 'd']);
  });

  it('gives nothing for no entries', () => {
    expect(crossedOffRows([], 'UTC')).toEqual([]);
  });
});
