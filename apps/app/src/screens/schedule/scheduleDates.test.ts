import { describe, expect, it } from 'vitest';
import { quickPicks, shortDateLabel } from './scheduleDates';

describe('quickPicks', () => {
  // [today, weekday, weekStartsOn, tomorrow, this weekend, next week, next month]
  it.each<[string, string, number | undefined, string, string, string, string]>([
    ['2026-03-04', 'Wednesday', undefined, '2026-03-05', '2026-03-07', '2026-03-09', '2026-04-01'],
    // On a Saturday the weekend is next Saturday, never today.
    ['2026-03-07', 'Saturday', undefined, '2026-03-08', '2026-03-14', '2026-03-09', '2026-04-01'],
    // On the week's first day, next week is seven days on.
    ['2026-03-09', 'Monday', 1, '2026-03-10', '2026-03-14', '2026-03-16', '2026-04-01'],
    ['2026-03-08', 'Sunday, weeks from Sunday', 0, '2026-03-09', '2026-03-14', '2026-03-15', '2026-04-01'],
    ['2026-03-04', 'Wednesday, weeks from Saturday', 6, '2026-03-05', '2026-03-07', '2026-03-07', '2026-04-01'],
    // Month and year ends roll over.
    ['2026-12-31', 'Thursday at the year end', 1, '2027-01-01', '2027-01-02', '2027-01-04', '2027-01-01'],
    ['2028-02-28', 'Monday in a leap February', 1, '2028-02-29', '2028-03-04', '2028-03-06', '2028-03-01'],
  ])('from %s (%s, weeks from %s)', (today, _weekday, weekStartsOn, tomorrow, weekend, nextWeek, nextMonth) => {
    expect(quickPicks(today, weekStartsOn)).toEqual([
      { label: 'Tomorrow', date: tomorrow },
      { label: 'This weekend', date: weekend },
      { label: 'Next week', date: nextWeek },
      { label: 'Next month', date: nextMonth },
    ]);
  });
});

describe('shortDateLabel', () => {
  // The platform's British form; some versions put a comma after the weekday.
  it.each([
    ['2026-01-06', /^Tue,? 6 Jan$/],
    ['2026-03-01', /^Sun,? 1 Mar$/],
    ['1900-01-01', /^Mon,? 1 Jan$/],
    ['9998-12-31', /^\w{3},? 31 Dec$/],
  ])('%s reads %s', (date, label) => {
    expect(shortDateLabel(date)).toMatch(label);
  });
});
