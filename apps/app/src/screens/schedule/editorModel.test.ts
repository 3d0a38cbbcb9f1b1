import { describe, expect, it } from 'vitest';
import type { RepeatRule, Schedule, Task } from '@/domain';
import { Harness, crossed, task, workspace } from '@/domain/reducer.testkit';
import {
  alreadyOnList,
  editorTitle,
  initialEditorState,
  previewDates,
  ruleToSave,
  saveAction,
  type EditorOpening,
  type EditorState,
} from './editorModel';
import { every, once, schedule } from './schedule.testkit';

const now = '2026-03-04T12:00:00.000Z'; // a Wednesday
const today = '2026-03-04';
const open = task('t-open', 'Call mum', 1);
const done = crossed('t-done', 'Paid', 2, 'a1', '2026-03-03T09:00:00.000Z');
const doc = workspace([open, done]);

describe('editorTitle', () => {
  const s = schedule('s1', 'Rent', once('2026-03-10'));
  it.each<[string, Parameters<typeof editorTitle>[0], string]>([
    ['blocked wins over a task and a schedule', { blocked: true, task: open, schedule: s }, 'Can’t do it until…'],
    ['a task wins over a schedule', { task: open, schedule: s }, 'Not now'],
    ['a schedule alone', { schedule: s }, 'Change schedule'],
    ['nothing given', {}, 'Add later'],
  ])('%s', (_, subject, title) => {
    expect(editorTitle(subject)).toBe(title);
  });
});

describe('initialEditorState', () => {
  const monthly = schedule('s-month', 'Review budget', every('month', 2, '2026-01-15'), {
    nextDate: '2026-03-15',
    arrivalPosition: 'beginning',
  });
  // Due today while last week's task is still open: it shows the following week.
  const weeklyDue = schedule('s-week', 'Gym', every('week', 1, '2026-02-25'), {
    nextDate: today,
    currentTaskId: open.id,
  });
  const base = { workspace: doc, today };
  it.each<[string, Omit<EditorOpening, 'workspace' | 'today'>, EditorState]>([
    [
      'the composer’s text, once for tomorrow at the end',
      { initialTitle: 'Pay rent' },
      { title: 'Pay rent', arrivalPosition: 'end', frequency: 'once', intervalText: '1', date: '2026-03-05' },
    ],
    [
      'a blocked task at the beginning',
      { task: open, blocked: true },
      { title: 'Call mum', arrivalPosition: 'beginning', frequency: 'once', intervalText: '1', date: '2026-03-05' },
    ],
    [
      'a task without a schedule at the end',
      { task: open, initialTitle: 'ignored' },
      { title: 'Call mum', arrivalPosition: 'end', frequency: 'once', intervalText: '1', date: '2026-03-05' },
    ],
    [
      'a schedule’s own title, position, rule and next date',
      { schedule: monthly, task: open, blocked: true },
      {
        title: 'Review budget',
        arrivalPosition: 'beginning',
        frequency: 'month',
        intervalText: '2',
        date: '2026-03-15',
      },
    ],
    [
      'a due schedule whose task is still open: the occurrence after today',
      { schedule: weeklyDue },
      { title: 'Gym', arrivalPosition: 'end', frequency: 'week', intervalText: '1', date: '2026-03-11' },
    ],
    [
      'nothing: an empty title',
      {},
      { title: '', arrivalPosition: 'end', frequency: 'once', intervalText: '1', date: '2026-03-05' },
    ],
  ])('%s', (_, opening, state) => {
    expect(initialEditorState({ ...base, ...opening })).toEqual(state);
  });
});

describe('ruleToSave', () => {
  const weekly = schedule('s-week', 'Gym', every('week', 1, '2026-01-07'), { nextDate: '2026-03-11' });
  const opened = initialEditorState({ schedule: weekly, workspace: doc, today });
  it.each<[string, Partial<EditorState>, Schedule | undefined, RepeatRule]>([
    ['an untouched schedule keeps its first date', {}, weekly, every('week', 1, '2026-01-07')],
    ['a new title alone keeps it too', { title: 'Gym, legs' }, weekly, every('week', 1, '2026-01-07')],
    ['a new date starts the rule there', { date: '2026-03-18' }, weekly, every('week', 1, '2026-03-18')],
    ['a new interval starts it at the date', { intervalText: '2' }, weekly, every('week', 2, '2026-03-11')],
    ['a new unit starts it at the date', { frequency: 'month' }, weekly, every('month', 1, '2026-03-11')],
    ['an emptied interval is 0', { intervalText: '' }, weekly, every('week', 0, '2026-03-11')],
    ['without a schedule, always the date', {}, undefined, every('week', 1, '2026-03-11')],
  ])('%s', (_, change, subject, rule) => {
    expect(ruleToSave({ ...opened, ...change }, subject, subject ? '2026-03-11' : undefined)).toEqual(rule);
  });
});

describe('previewDates', () => {
  it.each<[string, RepeatRule, string, string[]]>([
    [
      'month ends shorten',
      every('month', 1, '2025-01-31'),
      '2025-01-31',
      ['2025-01-31', '2025-02-28', '2025-03-31', '2025-04-30'],
    ],
    [
      'every other week',
      every('week', 2, '2026-03-04'),
      '2026-03-04',
      ['2026-03-04', '2026-03-18', '2026-04-01', '2026-04-15'],
    ],
    [
      'from a later occurrence of a stored rule',
      every('week', 1, '2026-01-07'),
      '2026-03-11',
      ['2026-03-11', '2026-03-18', '2026-03-25', '2026-04-01'],
    ],
    ['an emptied interval', every('month', 0, '2026-03-04'), '2026-03-04', []],
    ['an interval of 100', every('month', 100, '2026-03-04'), '2026-03-04', []],
    ['a fractional interval', every('day', 1.5, '2026-03-04'), '2026-03-04', []],
    ['a cleared date', every('month', 1, ''), '', []],
    ['an impossible date', every('month', 1, '2026-02-30'), '2026-02-30', []],
    [
      'a stored rule with an unknown unit',
      { frequency: 'fortnight', interval: 1, firstDate: '2026-03-04' } as unknown as RepeatRule,
      '2026-03-04',
      [],
    ],
  ])('%s', (_, rule, date, dates) => {
    expect(previewDates(rule, date)).toEqual(dates);
  });
});

describe('alreadyOnList', () => {
  it.each<[string, string | null, boolean]>([
    ['nothing landed yet', null, false],
    ['the landed task is open', open.id, true],
    ['the landed task was crossed off', done.id, false],
    ['the landed task was removed', 'gone', false],
  ])('%s', (_, currentTaskId, expected) => {
    expect(alreadyOnList(schedule('s', 'X', every('day', 1, today), { currentTaskId }), doc)).toBe(expected);
  });
});

describe('the save the editor sends', () => {
  const h = new Harness();
  const newId = '00000000-0000-4000-8000-0000000000aa';
  const send = (opening: Omit<EditorOpening, 'workspace' | 'today'>, change: Partial<EditorState> = {}) => {
    const state = { ...initialEditorState({ ...opening, workspace: doc, today }), ...change };
    const arrival = opening.schedule ? initialEditorState({ ...opening, workspace: doc, today }).date : undefined;
    return saveAction({
      state,
      schedule: opening.schedule,
      task: opening.task,
      newId,
      rule: ruleToSave(state, opening.schedule, arrival),
      date: state.date,
    });
  };

  it('creates a schedule for a typed title without version or task', () => {
    const action = send({ initialTitle: 'Pay rent' });
    expect(action).toEqual({
      kind: 'schedule-save',
      schedule: {
        id: newId,
        arrivalPosition: 'end',
        title: 'Pay rent',
        rule: once('2026-03-05'),
        nextDate: '2026-03-05',
      },
    });
    const after = h.run(doc, action, now);
    expect(after.schedules).toEqual([
      expect.objectContaining({ id: newId, title: 'Pay rent', nextDate: '2026-03-05', version: 1 }),
    ]);
  });

  it('moves a blocked task out of the list into the new schedule', () => {
    const action = send({ task: open, blocked: true });
    expect(action).toMatchObject({ taskId: open.id, schedule: { arrivalPosition: 'beginning' } });
    expect('scheduleVersion' in action).toBe(false);
    const after = h.run(doc, action, now);
    expect(after.tasks.map((t: Task) => t.id)).toEqual([done.id]);
    expect(after.schedules?.[0]?.heldTask?.id).toBe(open.id);
  });

  it('changes only the title of a repeating schedule without moving its rule', () => {
    const weekly = schedule('00000000-0000-4000-8000-0000000000bb', 'Gym', every('week', 1, '2026-01-07'), {
      nextDate: '2026-03-11',
      version: 3,
    });
    const withSchedule = workspace(doc.tasks, { schedules: [weekly] });
    const action = send({ schedule: weekly }, { title: 'Gym, legs' });
    expect(action).toMatchObject({
      scheduleVersion: 3,
      schedule: { id: weekly.id, rule: weekly.rule, nextDate: '2026-03-11' },
    });
    const after = h.run(withSchedule, action, now);
    expect(after.schedules?.[0]).toMatchObject({
      title: 'Gym, legs',
      rule: weekly.rule,
      nextDate: '2026-03-11',
      version: 4,
    });
  });
});
