import { describe, expect, it } from 'vitest';
import { DomainError } from './records';
import type { RepeatRule } from './records';
import { nextFourArrivals, occurrenceTaskId, ruleDate, ruleText, ruleWindow, validateRepeatRule } from './rules';

const RULE_ERROR = 'Choose a valid date and repeat interval between 1 and 99';

const rule = (frequency: RepeatRule['frequency'], interval: number, firstDate: string): RepeatRule => ({
  frequency,
  interval,
  firstDate,
});

describe('ruleDate', () => {
  it.each([
    [
      'monthly from Jan 31 (2025)',
      rule('month', 1, '2025-01-31'),
      ['2025-01-31', '2025-02-28', '2025-03-31', '2025-04-30', '2025-05-31'],
    ],
    [
      'monthly from Jan 31 in a leap year',
      rule('month', 1, '2024-01-31'),
      ['2024-01-31', '2024-02-29', '2024-03-31', '2024-04-30', '2024-05-31'],
    ],
    [
      'every other month from the 30th',
      rule('month', 2, '2024-12-30'),
      ['2024-12-30', '2025-02-28', '2025-04-30', '2025-06-30', '2025-08-30'],
    ],
    [
      'quarterly from Nov 30',
      rule('quarter', 1, '2025-11-30'),
      ['2025-11-30', '2026-02-28', '2026-05-30', '2026-08-30', '2026-11-30'],
    ],
    [
      'yearly from Feb 29',
      rule('year', 1, '2024-02-29'),
      ['2024-02-29', '2025-02-28', '2026-02-28', '2027-02-28', '2028-02-29'],
    ],
    [
      'every 3 days across a month end',
      rule('day', 3, '2025-01-29'),
      ['2025-01-29', '2025-02-01', '2025-02-04', '2025-02-07', '2025-02-10'],
    ],
    [
      'every other week',
      rule('week', 2, '2025-12-22'),
      ['2025-12-22', '2026-01-05', '2026-01-19', '2026-02-02', '2026-02-16'],
    ],
    ['once', rule('once', 1, '2025-05-05'), ['2025-05-05', '2025-05-05', '2025-05-05', '2025-05-05', '2025-05-05']],
  ])('%s', (_name, r, dates) => {
    expect([0, 1, 2, 3, 4].map((k) => ruleDate(r, k))).toEqual(dates);
  });

  it.each([
    ['yearly', rule('year', 1, '9998-06-01'), 1],
    ['monthly', rule('month', 1, '9998-12-15'), 1],
    ['daily', rule('day', 1, '9998-12-31'), 1],
    ['weekly, far ahead', rule('week', 99, '2025-01-06'), 100_000],
    ['quarterly, far ahead', rule('quarter', 99, '2025-01-06'), 1_000],
  ])('a %s rule past the year 9998 gives 9999-12-31', (_name, r, k) => {
    expect(ruleDate(r, k)).toBe('9999-12-31');
  });

  it('stays inside 9998 up to its last day', () => {
    expect(ruleDate(rule('day', 1, '9998-12-30'), 1)).toBe('9998-12-31');
    expect(ruleDate(rule('year', 1, '9997-12-31'), 1)).toBe('9998-12-31');
  });
});

describe('ruleWindow', () => {
  it.each([
    [
      'weekly from a Monday, on the following Sunday',
      rule('week', 1, '2025-01-06'),
      '2025-01-12',
      '2025-01-06',
      '2025-01-13',
    ],
    ['weekly, on an occurrence', rule('week', 1, '2025-01-06'), '2025-01-13', '2025-01-13', '2025-01-20'],
    ['before the first date', rule('week', 1, '2025-01-06'), '2024-06-01', '2025-01-06', '2025-01-13'],
    ['every 3 days, between occurrences', rule('day', 3, '2025-01-01'), '2025-01-05', '2025-01-04', '2025-01-07'],
    ['every other week, in the off week', rule('week', 2, '2025-01-06'), '2025-01-15', '2025-01-06', '2025-01-20'],
    [
      'monthly from Jan 31, before the clamped day',
      rule('month', 1, '2025-01-31'),
      '2025-02-27',
      '2025-01-31',
      '2025-02-28',
    ],
    [
      'monthly from Jan 31, on the clamped day',
      rule('month', 1, '2025-01-31'),
      '2025-02-28',
      '2025-02-28',
      '2025-03-31',
    ],
    ['monthly from the 15th, before the day', rule('month', 1, '2025-01-15'), '2025-04-14', '2025-03-15', '2025-04-15'],
    ['every other quarter, the day before', rule('quarter', 2, '2025-01-15'), '2025-07-14', '2025-01-15', '2025-07-15'],
    ['every other quarter, on the day', rule('quarter', 2, '2025-01-15'), '2025-07-15', '2025-07-15', '2026-01-15'],
    ['yearly from Feb 29, on Mar 1', rule('year', 1, '2024-02-29'), '2025-03-01', '2025-02-28', '2026-02-28'],
    ['once, long after', rule('once', 1, '2025-01-06'), '2026-01-01', '2025-01-06', '2025-01-06'],
  ])('%s', (_name, r, date, latest, next) => {
    expect(ruleWindow(r, date)).toEqual({ latest, next });
  });

  it('latest is the last occurrence on or before the date, for every day of two years', () => {
    const r = rule('month', 1, '2024-01-31');
    const occurrences = Array.from({ length: 30 }, (_, k) => ruleDate(r, k));
    const wrong: string[] = [];
    for (
      let d = new Date('2024-01-31T12:00:00Z');
      d < new Date('2026-01-31T12:00:00Z');
      d.setUTCDate(d.getUTCDate() + 1)
    ) {
      const date = d.toISOString().slice(0, 10);
      const expected = occurrences.filter((o) => o <= date).at(-1);
      if (ruleWindow(r, date).latest !== expected) wrong.push(date);
    }
    expect(wrong).toEqual([]);
  });
});

describe('nextFourArrivals', () => {
  it.each([
    ['once', rule('once', 1, '2025-05-05'), undefined, ['2025-05-05']],
    [
      'weekly from its first date',
      rule('week', 1, '2025-01-06'),
      undefined,
      ['2025-01-06', '2025-01-13', '2025-01-20', '2025-01-27'],
    ],
    [
      'monthly from a later occurrence',
      rule('month', 1, '2025-01-31'),
      '2025-02-28',
      ['2025-02-28', '2025-03-31', '2025-04-30', '2025-05-31'],
    ],
    [
      'daily at the end of time',
      rule('day', 1, '9998-12-30'),
      undefined,
      ['9998-12-30', '9998-12-31', '9999-12-31', '9999-12-31'],
    ],
  ])('%s', (_name, r, from, dates) => {
    expect(nextFourArrivals(r, from)).toEqual(dates);
  });

  it('validates the rule first', () => {
    expect(() => nextFourArrivals(rule('week', 0, '2025-01-06'))).toThrow(RULE_ERROR);
  });
});

describe('validateRepeatRule', () => {
  it.each([
    ['the earliest date', rule('day', 1, '1900-01-01')],
    ['the latest date', rule('once', 1, '9998-12-31')],
    ['interval 99', rule('year', 99, '2025-01-01')],
  ])('accepts %s', (_name, r) => {
    expect(validateRepeatRule(r)).toBe(r);
  });

  it.each([
    ['interval 0', rule('day', 0, '2025-01-01')],
    ['interval 100', rule('day', 100, '2025-01-01')],
    ['interval 1.5', rule('week', 1.5, '2025-01-01')],
    ['interval as text', { ...rule('week', 1, '2025-01-01'), interval: '2' }],
    ['an unknown frequency', { ...rule('week', 1, '2025-01-01'), frequency: 'fortnight' }],
    ['an impossible date', rule('month', 1, '2025-02-30')],
    ['a date before 1900', rule('month', 1, '1899-12-31')],
    ['a date in 9999', rule('month', 1, '9999-01-01')],
    ['no rule', null],
  ])('refuses %s', (_name, r) => {
    let error: unknown;
    try {
      validateRepeatRule(r as RepeatRule);
    } catch (e) {
      error = e;
    }
    expect(error).toBeInstanceOf(DomainError);
    expect((error as Error).message).toBe(RULE_ERROR);
  });
});

describe('occurrenceTaskId', () => {
  const prefix = '3f2a9c1e-7b4d-4e8a-9c0d-';

  it.each([
    ['a small tail', `${prefix}000000000001`, 3, `${prefix}000000000002`],
    ['k = 0 keeps the tail', `${prefix}00000000abcd`, 0, `${prefix}00000000abcd`],
    ['a tail above 32 bits', `${prefix}ffffffffffff`, 1, `${prefix}fffffffffffe`],
    ['k above 32 bits', `${prefix}1234567890ab`, 2 ** 32, `${prefix}1235567890ab`],
    ['an upper-case tail comes out in lower case', `${prefix}ABCDEF000000`, 1, `${prefix}abcdef000001`],
  ])('%s', (_name, id, k, expected) => {
    expect(occurrenceTaskId(id, k)).toBe(expected);
  });

  it('gives every occurrence of a schedule its own id, the same each time', () => {
    const id = `${prefix}c0ffee000000`;
    const ids = Array.from({ length: 50 }, (_, k) => occurrenceTaskId(id, k + 1));
    expect(new Set(ids).size).toBe(50);
    expect(ids).toEqual(Array.from({ length: 50 }, (_, k) => occurrenceTaskId(id, k + 1)));
    expect(ids.every((t) => t.length === id.length && t.startsWith(prefix))).toBe(true);
  });

  it('keeps an id without a hexadecimal tail deterministic and distinct', () => {
    expect(occurrenceTaskId('later-task', 2)).toBe(occurrenceTaskId('later-task', 2));
    expect(occurrenceTaskId('later-task', 2)).not.toBe(occurrenceTaskId('later-task', 3));
    expect(occurrenceTaskId('later-task', 2)).not.toBe('later-task');
  });
});

describe('ruleText', () => {
  it.each([
    [rule('once', 1, '2025-01-06'), 'Once'],
    [rule('day', 1, '2025-01-06'), 'Every day'],
    [rule('day', 3, '2025-01-06'), 'Every 3 days'],
    [rule('week', 1, '2025-01-06'), 'Every week on Monday'],
    [rule('week', 2, '2025-01-12'), 'Every 2 weeks on Sunday'],
    [rule('month', 2, '2025-01-15'), 'Every 2 months on day 15'],
    [rule('month', 1, '2025-01-05'), 'Every month on day 5'],
    [rule('quarter', 1, '2025-01-31'), 'Every quarter on day 31'],
    [rule('year', 1, '2024-02-29'), 'Every year on Feb 29'],
    [rule('year', 5, '2025-12-01'), 'Every 5 years on Dec 1'],
  ])('%j reads %s', (r, text) => {
    expect(ruleText(r)).toBe(text);
  });
});
