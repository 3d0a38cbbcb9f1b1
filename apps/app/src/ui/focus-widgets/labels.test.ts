import { describe, expect, it } from 'vitest';
import { formatClock } from './clock';
import { comesBackLabel, crossMarksLabel, totalsStats } from './labels';

describe('formatClock', () => {
  it.each([
    [0, '00:00'],
    [59, '00:59'],
    [60, '01:00'],
    [3599, '59:59'],
    [3600, '1:00:00'],
    [3725, '1:02:05'],
    [36_000 + 61, '10:01:01'],
    [59.9, '00:59'],
    [-5, '00:00'],
    [Number.NaN, '00:00'],
  ])('%s seconds read %s', (seconds, text) => {
    expect(formatClock(seconds)).toBe(text);
  });
});

describe('comesBackLabel', () => {
  it.each([
    [true, 0, 'Back next'],
    [true, -1, 'Back next'],
    [true, 1, 'After 1 task'],
    [true, 4, 'After 4 tasks'],
    [false, 0, 'End of the list'],
    [false, 3, 'End of the list'],
  ])('looped %s, n %s → %s', (looped, n, text) => {
    expect(comesBackLabel(looped, n)).toBe(text);
  });
});

describe('crossMarksLabel', () => {
  it.each([
    [1, 'Crossed off 1 time'],
    [2, 'Crossed off 2 times'],
  ])('%s → %s', (n, text) => expect(crossMarksLabel(n)).toBe(text));
});

describe('totalsStats', () => {
  const base = { title: 'Write the report', days: 0, times: 0, minutes: 0 };
  it.each([
    ['nothing worth a number', {}, []],
    ['one day, singular', { days: 1 }, [[1, 'day on the list']]],
    ['several days', { days: 4 }, [[4, 'days on the list']]],
    ['a single crossing is not a count', { times: 1 }, []],
    ['several crossings', { times: 3 }, [[3, 'times worked on']]],
    ['one minute, singular', { minutes: 1 }, [[1, 'minute']]],
    ['59 minutes stay minutes', { minutes: 59 }, [[59, 'minutes']]],
    ['60 minutes become 1 hours', { minutes: 60 }, [[1, 'hours']]],
    ['90 minutes become 1.5 hours', { minutes: 90 }, [[1.5, 'hours']]],
    ['100 minutes round to one decimal', { minutes: 100 }, [[1.7, 'hours']]],
    [
      'all three in order: days, times, time',
      { minutes: 125, times: 2, days: 3 },
      [
        [3, 'days on the list'],
        [2, 'times worked on'],
        [2.1, 'hours'],
      ],
    ],
  ])('%s', (_name, patch, expected) => {
    expect(totalsStats({ ...base, ...patch })).toEqual(expected);
  });
});
