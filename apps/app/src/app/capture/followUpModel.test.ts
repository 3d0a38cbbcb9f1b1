import { describe, expect, it } from 'vitest';
import { expandTrails, type Attempt, type ListRow } from '@/domain';
import { crossed, task } from '@/domain/reducer.testkit';
import { continuationMissingMessage, planSave, refuseDraft, type FollowUpForm } from './followUpModel';

const finished = crossed('t1', 'Rent a flat', 1, 'a1', '2026-03-03T09:00:00.000Z');
const earlier: Attempt = {
  id: 'a0',
  at: '2026-03-02T09:00:00.000Z',
  passId: null,
  outcome: 'continued',
  title: 'Look at flats',
  position: 0,
};
const reopened = task('t2', 'Sign the lease', 2, { attempts: [earlier] });
const trail = expandTrails([reopened]).find((row) => row.trail) as ListRow;

const form = (extra: Partial<FollowUpForm>): FollowUpForm => ({
  drafts: [],
  input: '',
  outcome: null,
  continuation: finished.title,
  ...extra,
});

describe('planSave', () => {
  it.each<[string, ListRow, Partial<FollowUpForm>, ReturnType<typeof planSave>]>([
    [
      'drafts followed by the text still in the input',
      finished,
      { drafts: ['Update address', 'Update address'], input: '  Tell the bank ' },
      {
        kind: 'run',
        action: { kind: 'follow-up', taskId: 't1', titles: ['Update address', 'Update address', 'Tell the bank'] },
      },
    ],
    ['nothing to add closes without an action', finished, { input: '   ' }, { kind: 'close' }],
    ['"done" alone also closes', finished, { outcome: 'done' }, { kind: 'close' }],
    [
      'a continuation alone sends no titles',
      finished,
      { outcome: 'not-done', continuation: '  Pack boxes ' },
      { kind: 'run', action: { kind: 'follow-up', taskId: 't1', titles: [], continueTitle: 'Pack boxes' } },
    ],
    [
      'a blank continuation is refused',
      finished,
      { outcome: 'not-done', continuation: ' ', drafts: ['X'] },
      { kind: 'message', message: continuationMissingMessage },
    ],
    [
      'an edited continuation is not sent unless not done',
      finished,
      { outcome: 'done', continuation: 'Other', drafts: ['X'] },
      { kind: 'run', action: { kind: 'follow-up', taskId: 't1', titles: ['X'] } },
    ],
    [
      'a trail row names its task and attempt',
      trail,
      { drafts: ['Compare rents'] },
      { kind: 'run', action: { kind: 'follow-up', taskId: 't2', attemptId: 'a0', titles: ['Compare rents'] } },
    ],
  ])('%s', (_case, row, extra, expected) => {
    expect(planSave(row, form(extra))).toEqual(expected);
  });
});

describe('refuseDraft', () => {
  it.each([
    [198, null, null],
    [199, null, null],
    [199, 'done' as const, null],
    [200, null, 'Add at most 200 tasks at once'],
    [198, 'not-done' as const, null],
    [199, 'not-done' as const, 'Add at most 200 tasks at once'],
  ])('%i drafts with outcome %s', (count, outcome, expected) => {
    expect(refuseDraft(count, outcome)).toBe(expected);
  });
});
