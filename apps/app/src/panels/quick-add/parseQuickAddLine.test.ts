import { describe, expect, it } from 'vitest';
import { landingDate, nextWeekday, parseQuickAddLine } from './parseQuickAddLine';

// A Wednesday.
const TODAY = '2026-03-04';

type Expect = [title: string, frequency?: string, interval?: number, firstDate?: string, suffix?: string];

describe('parseQuickAddLine', () => {
  it.each<[string, Expect]>([
    ['Pay rent every month on the 1st', ['Pay rent', 'month', 1, '2026-04-01', 'every month on the 1st']],
    ['Meet next week', ['Meet', 'once', 1, '2026-03-09', 'next week']],
    ['Read next month', ['Read', 'once', 1, '2026-04-01', 'next month']],
    ['Call mum fri', ['Call mum', 'once', 1, '2026-03-06', 'fri']],
    ['Call mum wed', ['Call mum', 'once', 1, '2026-03-11', 'wed']],
    ['Standup every wed', ['Standup', 'week', 1, '2026-03-04', 'every wed']],
    ['Taxes 2026-03-04', ['Taxes', 'once', 1, '2026-03-04', '2026-03-04']],
    ['Review every quarter on the 15th', ['Review', 'quarter', 1, '2026-04-15', 'every quarter on the 15th']],
    ['Birthday every year on mar 4', ['Birthday', 'year', 1, '2026-03-04', 'every year on mar 4']],
    ['Water plants every 2 days', ['Water plants', 'day', 2, '2026-03-04', 'every 2 days']],
  ])('reads the example %j', (line, [title, frequency, interval, firstDate, suffix]) => {
    expect(parseQuickAddLine(line, TODAY)).toEqual({ title, rule: { frequency, interval, firstDate }, suffix });
  });

  it.each<[string, Expect]>([
    // The shortest title: the longest whole phrase at the end.
    ['a b today tomorrow', ['a b today', 'once', 1, '2026-03-05', 'tomorrow']],
    ['Ship it today', ['Ship it', 'once', 1, '2026-03-04', 'today']],
    // Words of the phrase ignore case, the suffix keeps it as typed, the title is trimmed.
    ['  Gym   EVERY Monday  ', ['Gym', 'week', 1, '2026-03-09', 'EVERY Monday']],
    ['Plan Next   Week', ['Plan', 'once', 1, '2026-03-09', 'Next   Week']],
    // The daily form takes any spacing and singular or plural, interval 1 when absent.
    ['Stretch every day', ['Stretch', 'day', 1, '2026-03-04', 'every day']],
    ['Stretch every  1   days', ['Stretch', 'day', 1, '2026-03-04', 'every  1   days']],
    ['Log every 99 day', ['Log', 'day', 99, '2026-03-04', 'every 99 day']],
    // Repeats with n, on [the], suffixes on any number, month words by their first three letters.
    ['Sync every 2 weeks on tue', ['Sync', 'week', 2, '2026-03-10', 'every 2 weeks on tue']],
    ['Sync every week on the wednesday', ['Sync', 'week', 1, '2026-03-04', 'every week on the wednesday']],
    ['Bills every 3 months on 2st', ['Bills', 'month', 3, '2026-04-02', 'every 3 months on 2st']],
    ['Bills every month on the 4th', ['Bills', 'month', 1, '2026-03-04', 'every month on the 4th']],
    ['Audit every quarters on 10', ['Audit', 'quarter', 1, '2026-04-10', 'every quarters on 10']],
    ['Party every year on january 9th', ['Party', 'year', 1, '2027-01-09', 'every year on january 9th']],
    ['Party every 2 years on the Janu 9', ['Party', 'year', 2, '2027-01-09', 'every 2 years on the Janu 9']],
    // A phrase that is not whole leaves a shorter one to match: three digits are no n.
    ['Odd every 123 weeks on mon', ['Odd every 123 weeks on', 'once', 1, '2026-03-09', 'mon']],
    ['Sync every weekly on mon', ['Sync every weekly on', 'once', 1, '2026-03-09', 'mon']],
  ])('reads %j', (line, [title, frequency, interval, firstDate, suffix]) => {
    expect(parseQuickAddLine(line, TODAY)).toEqual({ title, rule: { frequency, interval, firstDate }, suffix });
  });

  it.each<[string, string]>([
    ['tomorrow', 'a phrase without a title'],
    ['every day', 'a daily phrase without a title'],
    ['Taxes 2026-03-03', 'a date before today'],
    ['Taxes 2026-02-30', 'a date that does not exist'],
    ['Taxes 1899-12-31', 'a date outside the range'],
    ['Plant every 100 days', 'a daily interval above 99'],
    ['Plant every 0 days', 'a daily interval of 0'],
    ['Sync every 0 weeks on mon', 'n of 0'],
    ['Sync every  mon', 'two spaces in every and a weekday'],
    ['Sync every\tmon', 'a tab in every and a weekday'],
    ['Sync every week  on mon', 'two spaces in a repeat phrase'],
    ['Sync every week on funday', 'a word after on that is not a weekday'],
    ['Sync every week on the', 'no weekday after the'],
    ['Bills every month on the 32nd', 'a day above 31'],
    ['Bills every month on the 0th', 'a day of 0'],
    ['Party every year on smarch 4', 'a month word that names no month'],
    ['Party every year on feb 30', 'a month without that day'],
    ['Notes on tue mornings', 'a phrase that does not end the line'],
    ['Feed the cat', 'no phrase at all'],
  ])('keeps %j whole as a plain task (%s)', (line) => {
    expect(parseQuickAddLine(line, TODAY)).toEqual({ title: line.trim() });
  });

  it('refuses a day the landing month does not have, and takes it where the month has it', () => {
    expect(parseQuickAddLine('Pay rent every month on the 31st', '2026-04-10')).toEqual({
      title: 'Pay rent every month on the 31st',
    });
    expect(parseQuickAddLine('Pay rent every month on the 31st', '2026-05-10').rule).toEqual({
      frequency: 'month',
      interval: 1,
      firstDate: '2026-05-31',
    });
  });

  it('reads nothing when today is not a valid date, the daily form included', () => {
    for (const today of ['', '2026-02-30', 'soon']) {
      expect(parseQuickAddLine('Stretch every day', today)).toEqual({ title: 'Stretch every day' });
      expect(parseQuickAddLine('Call mum fri', today)).toEqual({ title: 'Call mum fri' });
    }
  });

  it('finds a phrase after a very long title and a long run of white space', () => {
    const title = 'x'.repeat(50_000);
    expect(parseQuickAddLine(`${title}${' '.repeat(50_000)}tomorrow`, TODAY)).toEqual({
      title,
      rule: { frequency: 'once', interval: 1, firstDate: '2026-03-05' },
      suffix: 'tomorrow',
    });
  });
});

describe('nextWeekday and landingDate', () => {
  it.each<[string, string, boolean, string]>([
    [TODAY, 'wed', false, '2026-03-04'],
    [TODAY, 'wednesday', true, '2026-03-11'],
    [TODAY, 'TUE', false, '2026-03-10'],
    ['2026-12-31', 'fri', true, '2027-01-01'],
  ])('nextWeekday(%s, %s, skip %s) is %s', (today, word, skip, expected) => {
    expect(nextWeekday(today, word, skip)).toBe(expected);
  });

  it.each<[string, number, 'month' | 'quarter' | 'year', number | undefined, string]>([
    ['2026-03-04', 4, 'month', undefined, '2026-03-04'],
    ['2026-03-04', 3, 'month', undefined, '2026-04-03'],
    ['2026-12-20', 5, 'month', undefined, '2027-01-05'],
    ['2026-01-31', 31, 'month', undefined, '2026-01-31'],
    ['2026-02-10', 31, 'month', undefined, '2026-02-28'],
    ['2026-03-04', 1, 'quarter', undefined, '2026-04-01'],
    ['2026-11-02', 1, 'quarter', undefined, '2027-01-01'],
    ['2026-05-20', 25, 'quarter', undefined, '2026-07-25'],
    ['2026-03-04', 4, 'year', 3, '2026-03-04'],
    ['2026-03-05', 4, 'year', 3, '2027-03-04'],
    ['2027-03-01', 29, 'year', 2, '2028-02-29'],
  ])('landingDate(%s, %d, %s, %s) is %s', (today, day, unit, month, expected) => {
    expect(landingDate(today, day, unit, month)).toBe(expected);
  });
});
