import { describe, expect, it } from 'vitest';
import {
  DomainError,
  attemptCount,
  beginningPosition,
  choosingQuestionOf,
  codePointLength,
  emptyWorkspaceDocument,
  endPosition,
  insertByPosition,
  isOpenTask,
  lastAttempt,
  markCount,
  normaliseNote,
  normaliseTitle,
  pickDelayOf,
  planningOf,
  positionBounds,
  putFirstPosition,
  schedulesOf,
  swipeToPickOf,
  weekStartsOnOf,
} from './records';
import type { Attempt, Task, WorkspaceDocument } from './records';
import { newDocumentFocusSettings, newWorkspaceDocument } from './policies';

const TITLE_ERROR = 'Enter a title between 1 and 500 characters';
const NOTE_ERROR = 'Keep the note under 20,000 characters';
const EMOJI = '😀'; // two UTF-16 units, one code point

function task(id: string, position: number, extra: Partial<Task> = {}): Task {
  return {
    id,
    title: id,
    completed: false,
    createdAt: '2025-01-01T00:00:00.000Z',
    firstWritten: '2025-01-01T00:00:00.000Z',
    continuationOf: null,
    followUpOf: null,
    position,
    attempts: [],
    ...extra,
  };
}

function continued(position: number): Attempt {
  return {
    id: `a${position}`,
    at: '2025-01-02T00:00:00.000Z',
    passId: null,
    outcome: 'continued',
    title: 'old',
    position,
  };
}

function thrownMessage(fn: () => unknown): string | undefined {
  try {
    fn();
  } catch (error) {
    expect(error).toBeInstanceOf(DomainError);
    return (error as Error).message;
  }
  return undefined;
}

describe('normaliseTitle', () => {
  it.each([
    ['trims both ends', '  Write report \t', 'Write report'],
    ['keeps inner spaces', 'a  b', 'a  b'],
    ['500 emoji count as 500', EMOJI.repeat(500), EMOJI.repeat(500)],
    ['500 letters after trimming', ` ${'x'.repeat(500)} `, 'x'.repeat(500)],
    ['one character', 'x', 'x'],
  ])('accepts: %s', (_name, input, expected) => {
    expect(normaliseTitle(input)).toBe(expected);
  });

  it.each([
    ['empty', ''],
    ['only spaces', '    '],
    ['only white space of several kinds', ' \t\n\u00a0\u2003'],
    ['501 emoji', EMOJI.repeat(501)],
    ['501 letters', 'x'.repeat(501)],
  ])('refuses: %s', (_name, input) => {
    expect(thrownMessage(() => normaliseTitle(input))).toBe(TITLE_ERROR);
  });
});

describe('normaliseNote', () => {
  it.each([
    ['CR LF becomes LF and the trailing run goes', 'one\r\ntwo  \r\n\r\n  \t\n', 'one\ntwo'],
    ['leading and inner white space stay', '  - [ ] a\n\n\tb', '  - [ ] a\n\n\tb'],
    ['only spaces and line feeds become empty', ' \n \n\t ', ''],
    ['a lone CR is not a line end', 'a\rb', 'a\rb'],
    ['20,000 emoji count as 20,000', EMOJI.repeat(20_000), EMOJI.repeat(20_000)],
    ['over the limit before trimming, within after', `${'x'.repeat(20_000)}\n\n\n`, 'x'.repeat(20_000)],
  ])('%s', (_name, input, expected) => {
    expect(normaliseNote(input)).toBe(expected);
  });

  it.each([
    ['20,001 emoji', EMOJI.repeat(20_001)],
    ['20,001 letters', 'x'.repeat(20_001)],
  ])('refuses %s', (_name, input) => {
    expect(thrownMessage(() => normaliseNote(input))).toBe(NOTE_ERROR);
  });
});

describe('codePointLength', () => {
  it.each([
    ['', 0],
    ['abc', 3],
    [EMOJI.repeat(3), 3],
    ['\ud800x', 2], // a lone high surrogate is one code point
    ['x\udc00', 2],
  ])('%j has %i code points', (text, count) => {
    expect(codePointLength(text)).toBe(count);
  });
});

describe('document constructors', () => {
  it('gives the empty document without focus settings', () => {
    const doc = emptyWorkspaceDocument('Europe/Paris');
    expect(doc).toEqual({
      accountId: '',
      revision: 0,
      configured: false,
      timezone: 'Europe/Paris',
      tasks: [],
      schedules: [],
      horizons: [],
      pass: null,
      passHistory: [],
      completionEvents: [],
      captureBatches: [],
      captureBatchId: null,
      weekScore: 0,
      previousWeekScore: 0,
    });
    for (const key of ['focusSettings', 'autoSelectFirstTask', 'planning', 'weekStartsOn', 'features']) {
      expect(key in doc).toBe(false);
    }
  });

  it('takes the device zone by default', () => {
    expect(emptyWorkspaceDocument().timezone).toBe(Intl.DateTimeFormat().resolvedOptions().timeZone);
  });

  it('starts a new workspace on little-and-often with its first pick', () => {
    const doc = newWorkspaceDocument('UTC');
    expect(doc.focusSettings).toEqual({
      requireFirst: true,
      workFrom: 'end',
      limit: 5,
      loop: true,
      supply: 'pick',
      selectionMode: 'queue',
      queueSize: 5,
      goalLinksEnabled: false,
      goalLedStart: 'off',
      showScheduleCount: false,
      suggestCheckBack: false,
    });
    expect(doc.autoSelectFirstTask).toBe(true);
  });

  it('hands out fresh documents that share nothing', () => {
    const a = newWorkspaceDocument('UTC');
    const b = newWorkspaceDocument('UTC');
    a.tasks.push(task('t', 1));
    a.focusSettings!.limit = 9;
    expect(b.tasks).toEqual([]);
    expect(b.focusSettings!.limit).toBe(5);
    expect(newDocumentFocusSettings.limit).toBe(5);
    expect(a.focusSettings).not.toBe(newDocumentFocusSettings);
  });
});

describe('defaults of absent settings', () => {
  const bare = emptyWorkspaceDocument('UTC');
  delete (bare as Partial<WorkspaceDocument>).schedules;

  it('reads a bare document as Monday, 700 ms, swipe on and the default question', () => {
    expect(weekStartsOnOf(bare)).toBe(1);
    expect(pickDelayOf(bare)).toBe(700);
    expect(swipeToPickOf(bare)).toBe(true);
    expect(choosingQuestionOf(bare)).toBe('Would you rather do this?');
    expect(schedulesOf(bare)).toEqual([]);
    expect(planningOf(bare)).toEqual([]);
  });

  it.each([
    [{ weekStartsOn: 0 }, 0, 700, true, 'Would you rather do this?'],
    [{ pickDelayMs: 0, swipeToPickEnabled: false }, 1, 0, false, 'Would you rather do this?'],
    [{ choosingQuestion: '' }, 1, 700, true, 'Would you rather do this?'],
    [{ choosingQuestion: 'Which one now?' }, 1, 700, true, 'Which one now?'],
  ])('stored values win over defaults: %j', (fields, week, delay, swipe, question) => {
    const doc = { ...bare, ...fields };
    expect([weekStartsOnOf(doc), pickDelayOf(doc), swipeToPickOf(doc), choosingQuestionOf(doc)]).toEqual([
      week,
      delay,
      swipe,
      question,
    ]);
  });
});

describe('attempts and counts', () => {
  const crossed = task('done', 1, {
    completed: true,
    attempts: [
      continued(0.5),
      { id: 'last', at: '2025-01-03T00:00:00.000Z', passId: 'p', outcome: 'done', title: 'x' },
    ],
  });
  const legacy = { ...task('legacy', 2), attempts: undefined } as unknown as Task;

  it.each([
    ['a task with attempts', crossed, 2, 'last'],
    ['a task without any', task('new', 3), 0, undefined],
    ['a record without the attempts field', legacy, 0, undefined],
  ])('%s', (_name, t, count, lastId) => {
    expect(attemptCount(t)).toBe(count);
    expect(lastAttempt(t)?.id).toBe(lastId);
  });

  it('counts marks by id and 0 for a missing task', () => {
    expect(markCount([crossed, task('new', 3)], 'done')).toBe(2);
    expect(markCount([crossed], 'gone')).toBe(0);
    expect(attemptCount(undefined)).toBe(0);
  });

  it('open tasks are present and not crossed off', () => {
    const open = isOpenTask({ tasks: [crossed, task('new', 3)] });
    expect(['new', 'done', 'gone'].map(open)).toEqual([true, false, false]);
  });
});

describe('positions', () => {
  it.each([
    ['an empty list', [], { low: 0, high: 0 }],
    ['positive positions only', [task('a', 2), task('b', 7)], { low: 0, high: 7 }],
    ['negative positions only', [task('a', -4), task('b', -1)], { low: -4, high: 0 }],
    [
      'trail rows of continued attempts count',
      [task('a', 1, { attempts: [continued(-6), continued(12)] }), task('b', 3)],
      { low: -6, high: 12 },
    ],
    [
      'done attempts carry no position',
      [task('a', 1, { attempts: [{ id: 'x', at: '', passId: null, outcome: 'done', title: 'a' }] })],
      { low: 0, high: 1 },
    ],
  ])('bounds of %s', (_name, tasks, bounds) => {
    expect(positionBounds(tasks)).toEqual(bounds);
  });

  it('places added, arriving and put-first tasks around the bounds', () => {
    expect(endPosition([])).toBe(1);
    const tasks = [task('a', 2, { attempts: [continued(-3), continued(9)] }), task('b', 4)];
    expect(endPosition(tasks)).toBe(10);
    expect(beginningPosition(tasks)).toBe(-4);
    // Put first looks only at task positions, with 0 counting as one.
    expect(putFirstPosition(tasks)).toBe(-1);
    expect(putFirstPosition([task('a', -5), task('b', 1)])).toBe(-6);
  });

  it('inserts by position, after equal positions', () => {
    const tasks = [task('a', -1), task('b', 2), task('c', 2), task('d', 5)];
    insertByPosition(tasks, task('x', 2));
    insertByPosition(tasks, task('first', -3));
    insertByPosition(tasks, task('last', 9));
    expect(tasks.map((t) => t.id)).toEqual(['first', 'a', 'b', 'c', 'x', 'd', 'last']);
  });
});

describe('DomainError', () => {
  it('carries exactly the user-facing text and is told apart from faults', () => {
    const error = new DomainError('Add at least one task');
    expect(error.message).toBe('Add at least one task');
    expect(error).toBeInstanceOf(Error);
    expect(new TypeError('x')).not.toBeInstanceOf(DomainError);
  });
});

describe('the domain stands alone', () => {
  it('imports only its own modules', async () => {
    const { readdirSync, readFileSync } = await import('node:fs');
    const dir = new URL('.', import.meta.url);
    const sources = readdirSync(dir).filter((name) => name.endsWith('.ts') && !name.endsWith('.test.ts'));
    expect(sources).toContain('records.ts');
    const outside: string[] = [];
    for (const name of sources) {
      const text = readFileSync(new URL(name, dir), 'utf8');
      for (const match of text.matchAll(/(?:from|import)\s*\(?\s*['"]([^'"]+)['"]/g)) {
        const specifier = match[1]!;
        if (!/^\.\/[\w.-]+$/.test(specifier)) outside.push(`${name}: ${specifier}`);
      }
    }
    expect(outside).toEqual([]);
  });
});
