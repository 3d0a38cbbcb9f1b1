import { describe, expect, it } from 'vitest';
import {
  FOCUS_GUARD_FAILED,
  INVALID_FOCUS_ACTION,
  INVALID_RESULT_MESSAGE,
  TASK_CHANGED_REVIEW,
  checkFocusGuard,
  focusActionToRun,
  isSuccessfulResult,
  parseFocusAction,
  parseRelayedFocusAction,
  parseResultMessage,
  resultMessage,
  serializeFocusAction,
  type FocusAction,
  type FocusGuard,
} from './panelActions';
import { emptyWorkspaceDocument, type Pass, type Task, type WorkspaceDocument } from './records';
import { defaultFocusSettings } from './policies';

const base = { workspaceId: 'ws', passId: 'p1', taskId: 't1' };

describe('parseFocusAction', () => {
  it.each([
    ['cross without continueLater', { ...base, kind: 'cross' }, { ...base, kind: 'cross' }],
    [
      'advance as More to do',
      { ...base, kind: 'advance', continueLater: true },
      { ...base, kind: 'advance', continueLater: true },
    ],
    [
      'cross with continueLater false keeps it',
      { ...base, kind: 'cross', continueLater: false },
      { ...base, kind: 'cross', continueLater: false },
    ],
    [
      'null continueLater counts as absent',
      { ...base, kind: 'pause', continueLater: null },
      { ...base, kind: 'pause' },
    ],
    ['undeclared members are ignored', { ...base, kind: 'resume', extra: 1, id: 'r' }, { ...base, kind: 'resume' }],
    [
      'a 200-byte id is accepted',
      { ...base, taskId: 'x'.repeat(200), kind: 'cross' },
      { ...base, taskId: 'x'.repeat(200), kind: 'cross' },
    ],
    [
      '100 two-byte characters make 200 bytes',
      { ...base, passId: 'é'.repeat(100), kind: 'cross' },
      { ...base, passId: 'é'.repeat(100), kind: 'cross' },
    ],
  ])('reads %s', (_name, input, expected) => {
    expect(parseFocusAction(input)).toEqual(expected);
  });

  it.each([
    ['null', null],
    ['an array', [base]],
    ['a text', 'cross'],
    ['a missing taskId', { workspaceId: 'ws', passId: 'p1', kind: 'cross' }],
    ['an empty workspaceId', { ...base, workspaceId: '', kind: 'cross' }],
    ['a 201-byte taskId', { ...base, taskId: 'x'.repeat(201), kind: 'cross' }],
    ['101 two-byte characters (202 bytes)', { ...base, passId: 'é'.repeat(101), kind: 'cross' }],
    ['a numeric passId', { ...base, passId: 7, kind: 'cross' }],
    ['the refused kind next', { ...base, kind: 'next' }],
    ['a kind in another case', { ...base, kind: 'Cross' }],
    ['continueLater as text', { ...base, kind: 'advance', continueLater: 'true' }],
  ])('refuses %s with "Invalid focus action"', (_name, input) => {
    expect(() => parseFocusAction(input)).toThrow(INVALID_FOCUS_ACTION);
  });

  it('reads the relayed form with its id and refuses one without', () => {
    expect(parseRelayedFocusAction({ ...base, kind: 'cross', id: 'req-1' })).toEqual({
      ...base,
      kind: 'cross',
      id: 'req-1',
    });
    expect(() => parseRelayedFocusAction({ ...base, kind: 'cross' })).toThrow(INVALID_FOCUS_ACTION);
  });
});

describe('serializeFocusAction', () => {
  it.each([
    [
      'absent continueLater leaves the key out',
      { ...base, kind: 'pause' } as FocusAction,
      '{"workspaceId":"ws","passId":"p1","taskId":"t1","kind":"pause"}',
    ],
    [
      'false continueLater writes false',
      { ...base, kind: 'cross', continueLater: false } as FocusAction,
      '{"workspaceId":"ws","passId":"p1","taskId":"t1","kind":"cross","continueLater":false}',
    ],
  ])('%s', (_name, action, json) => {
    expect(JSON.stringify(serializeFocusAction(action))).toBe(json);
    expect(parseFocusAction(JSON.parse(json))).toEqual(action);
  });
});

describe('result messages', () => {
  it.each([
    ['no error key', { id: 'a' }, { id: 'a' }, true],
    ['a null error', { id: 'a', error: null }, { id: 'a', error: null }, true],
    [
      'an error text',
      { id: 'a', error: 'Could not save this task.' },
      { id: 'a', error: 'Could not save this task.' },
      false,
    ],
    ['other keys', { id: 'a', extra: true }, { id: 'a' }, true],
  ])('reads %s', (_name, input, expected, success) => {
    const message = parseResultMessage(input);
    expect(message).toEqual(expected);
    expect(isSuccessfulResult(message)).toBe(success);
  });

  it.each([
    ['no id', { error: 'x' }],
    ['a numeric id', { id: 3 }],
    ['a numeric error', { id: 'a', error: 5 }],
    ['an array', ['a']],
  ])('refuses %s', (_name, input) => {
    expect(() => parseResultMessage(input)).toThrow(INVALID_RESULT_MESSAGE);
  });

  it('writes {id} on success and {id, error} on failure', () => {
    expect(resultMessage('r')).toEqual({ id: 'r' });
    expect(resultMessage('r', null)).toEqual({ id: 'r' });
    expect(resultMessage('r', 'The focused task changed')).toEqual({ id: 'r', error: 'The focused task changed' });
  });
});

function task(id: string, title: string, completed = false): Task {
  return {
    id,
    title,
    completed,
    createdAt: '2026-01-05T09:00:00.000Z',
    firstWritten: '2026-01-05T09:00:00.000Z',
    continuationOf: null,
    followUpOf: null,
    position: 1,
    attempts: [],
  };
}

function docWithPass(
  pass: Partial<Pass> | null,
  tasks: Task[] = [task('t1', 'Write report', true)],
): WorkspaceDocument {
  const doc = emptyWorkspaceDocument('UTC');
  doc.tasks = tasks;
  doc.pass =
    pass &&
    ({
      id: 'p1',
      phase: 'focus',
      kind: 'pass',
      candidates: ['t1'],
      cursor: 1,
      dots: ['t1'],
      activeIndex: 0,
      autoSelectFirstTask: true,
      startedAt: '2026-01-05T09:00:00.000Z',
      elapsedSeconds: 0,
      focusStartedAt: null,
      crossedTaskId: null,
      startKind: 'list',
      policy: { ...defaultFocusSettings },
      ...pass,
    } as Pass);
  return doc;
}

describe('focusActionToRun', () => {
  it.each([
    ['cross', { kind: 'cross', taskId: 't1' }, 'focus'],
    ['pause', { kind: 'pause', taskId: 't1' }, 'focus'],
    ['resume', { kind: 'resume', taskId: 't1' }, 'focus'],
  ] as const)('%s runs as the same kind under a focus guard', (kind, action, phase) => {
    expect(focusActionToRun(docWithPass({}), { ...base, kind })).toEqual({
      action,
      guard: { passId: 'p1', taskId: 't1', phase },
    });
  });

  it('advance as Done adds nothing and continues nothing', () => {
    const run = focusActionToRun(docWithPass({}), { ...base, kind: 'advance', continueLater: false });
    expect(run).toEqual({
      action: { kind: 'advance', taskId: 't1', titles: [] },
      guard: { passId: 'p1', taskId: 't1', phase: 'crossed' },
    });
  });

  it('advance as More to do continues under the task current title', () => {
    const run = focusActionToRun(docWithPass({}), { ...base, kind: 'advance', continueLater: true });
    expect(run.action).toEqual({ kind: 'advance', taskId: 't1', titles: [], continueTitle: 'Write report' });
  });

  it('More to do for a task that has gone is refused', () => {
    expect(() => focusActionToRun(docWithPass({}, []), { ...base, kind: 'advance', continueLater: true })).toThrow(
      TASK_CHANGED_REVIEW,
    );
  });

  it('a kind outside the four is refused even when typed as one', () => {
    expect(() => focusActionToRun(docWithPass({}), { ...base, kind: 'next' } as unknown as FocusAction)).toThrow(
      INVALID_FOCUS_ACTION,
    );
  });
});

describe('checkFocusGuard', () => {
  const focusGuard: FocusGuard = { passId: 'p1', taskId: 't1', phase: 'focus' };
  const crossedGuard: FocusGuard = { passId: 'p1', taskId: 't1', phase: 'crossed' };
  it.each([
    ['the focused task', docWithPass({}), focusGuard, true],
    ['the crossed task', docWithPass({ phase: 'crossed', crossedTaskId: 't1' }), crossedGuard, true],
    ['no pass', docWithPass(null), focusGuard, false],
    ['another pass', docWithPass({ id: 'p2' }), focusGuard, false],
    ['the pass already crossed', docWithPass({ phase: 'crossed', crossedTaskId: 't1' }), focusGuard, false],
    ['still in focus for an advance', docWithPass({}), crossedGuard, false],
    ['another focused task', docWithPass({ dots: ['t2', 't1'], activeIndex: 0 }), focusGuard, false],
    ['another crossed task', docWithPass({ phase: 'crossed', crossedTaskId: 't2' }), crossedGuard, false],
  ])('%s', (_name, doc, guard, holds) => {
    if (holds) expect(() => checkFocusGuard(doc, guard)).not.toThrow();
    else expect(() => checkFocusGuard(doc, guard)).toThrow(FOCUS_GUARD_FAILED);
  });
});
