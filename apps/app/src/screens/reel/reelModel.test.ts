import { describe, expect, it } from 'vitest';
import type { WorkspaceDocument } from '@/domain';
import { FIRST_QUESTION, moreToReadLine, reelModel } from './reelModel';
import { NOW, candidateOf, choosingDoc, openTasks } from './reel.testkit';

const model = (doc: WorkspaceDocument, startingPoint = false, previewCount = 2) =>
  reelModel(doc, candidateOf(doc), startingPoint, NOW, previewCount)!;

/** The pass's history entry remembers only these candidates, as if the rest came later. */
const recordedOnly = (doc: WorkspaceDocument, ids: string[]): WorkspaceDocument => ({
  ...doc,
  passHistory: doc.passHistory.map((entry) => (entry.id === doc.pass!.id ? { ...entry, candidateIds: ids } : entry)),
});

const crossOff = (doc: WorkspaceDocument, id: string): WorkspaceDocument => ({
  ...doc,
  tasks: doc.tasks.map((t) => (t.id === id ? { ...t, completed: true } : t)),
});

describe('the card', () => {
  it('shows the automatic first pick in starting-point mode and the candidate otherwise', () => {
    const doc = choosingDoc(openTasks('abc'), { requireFirst: true });
    expect(model(doc, true).shown.id).toBe('a');
    expect(model(doc, false).shown.id).toBe('b');
  });

  it('gets a new key for each new card, mode and pick delay, and keeps it otherwise', () => {
    const doc = choosingDoc(openTasks('abcd'));
    const after = choosingDoc(openTasks('abcd'), { answers: ['skip', 'skip'] });
    const first = choosingDoc(openTasks('abcd'), { requireFirst: true });
    const keys = [
      model(doc).cardKey,
      model(after).cardKey,
      model({ ...doc, pickDelayMs: 0 }).cardKey,
      model(first, true).cardKey,
      model(first, false).cardKey,
      model(first, false, 9).cardKey,
    ];
    // The preview size is no part of the card.
    expect(keys[5]).toBe(keys[4]);
    keys.pop();
    expect(new Set(keys).size).toBe(keys.length);
    expect(model({ ...doc, tasks: [...doc.tasks] }).cardKey).toBe(keys[0]);
  });

  it.each([
    ['the default when missing', {}, 700],
    ['a stored delay', { pickDelayMs: 250 }, 250],
    ['zero, which turns reading off', { pickDelayMs: 0 }, 0],
  ])('takes the pick delay: %s', (_, extra, delay) => {
    expect(model(choosingDoc(openTasks('ab'), { extra })).pickDelay).toBe(delay);
  });

  it.each([
    ['nothing picked yet', {}, [], FIRST_QUESTION],
    ['after a pick', {}, ['dot'], 'Would you rather do this?'],
    ['a custom question before any pick', { choosingQuestion: 'Which one calls you?' }, [], 'Which one calls you?'],
    ['a custom question after a pick', { choosingQuestion: 'Which one calls you?' }, ['dot'], 'Which one calls you?'],
    ['an empty custom question', { choosingQuestion: '' }, ['dot'], 'Would you rather do this?'],
    ['a blank custom question', { choosingQuestion: '  ' }, [], FIRST_QUESTION],
  ] as const)('asks with %s', (_, extra, answers, question) => {
    expect(model(choosingDoc(openTasks('abcd'), { extra, answers: [...answers] })).question).toBe(question);
  });

  it('asks nothing at the starting point', () => {
    expect(model(choosingDoc(openTasks('abc'), { requireFirst: true }), true).question).toBeNull();
  });

  it('counts the shown task among the open tasks, 0 when it is not open', () => {
    const doc = crossOff(choosingDoc(openTasks('abcde'), { answers: ['skip', 'skip'] }), 'a');
    expect([model(doc).position, model(doc).openCount]).toEqual([2, 4]);
    const shownCrossed = crossOff(doc, 'c');
    expect([model(shownCrossed).position, model(shownCrossed).openCount]).toEqual([0, 3]);
  });

  it('orders the picks as they will be worked', () => {
    const doc = choosingDoc(openTasks('abcd'), { answers: ['dot', 'skip', 'dot'] });
    expect(model(doc).picks).toEqual(['c', 'a']);
    expect([...model(doc).picked].sort()).toEqual(['a', 'c']);
  });
});

describe('already read', () => {
  it.each([
    ['the first task', 0, []],
    ['the second task', 1, ['a']],
    ['the seventh task, five back at most', 6, ['b', 'c', 'd', 'e', 'f']],
  ])('before %s', (_, skips, ids) => {
    const doc = choosingDoc(openTasks('abcdefgh'), { answers: Array(skips).fill('skip') });
    expect(model(doc).alreadyRead.map((t) => t.id)).toEqual(ids);
  });

  it('is empty at the starting point', () => {
    const doc = choosingDoc(openTasks('abcd'), { requireFirst: true });
    expect(model(doc, true).alreadyRead).toEqual([]);
  });
});

describe('up next', () => {
  it.each([
    ['everything recorded', ['a', 'b', 'c', 'd', 'e', 'f'], 3, 0],
    ['the fourth and fifth came later', ['a', 'b', 'c', 'd'], 3, 2],
    ['only the third came later, which does not count', ['a', 'b', 'c', 'e', 'f'], 3, 0],
  ])('with five waiting and a preview of two: %s', (_, recorded, more, added) => {
    const doc = recordedOnly(choosingDoc(openTasks('abcdef')), recorded);
    const m = model(doc);
    expect(m.next.map((t) => t.id)).toEqual(['b', 'c']);
    expect([m.moreToRead, m.justAdded]).toEqual([more, added]);
  });

  it('shows every waiting task when the preview is large enough', () => {
    const m = model(choosingDoc(openTasks('abcdef')), false, 6);
    expect(m.next.map((t) => t.id)).toEqual(['b', 'c', 'd', 'e', 'f']);
    expect(m.moreToRead).toBe(0);
  });

  it('leaves out candidates crossed off since the pass began', () => {
    const doc = crossOff(choosingDoc(openTasks('abcde')), 'b');
    expect(model(doc, false, 9).waiting.map((t) => t.id)).toEqual(['c', 'd', 'e']);
  });

  it('starts at the cursor itself in starting-point mode', () => {
    const doc = choosingDoc(openTasks('abcd'), { requireFirst: true });
    expect(model(doc, true, 9).waiting.map((t) => t.id)).toEqual(['b', 'c', 'd']);
    expect(model(doc, false, 9).waiting.map((t) => t.id)).toEqual(['c', 'd']);
  });

  it.each([
    [3, 2, '3 more to read · incl. 2 just added'],
    [3, 0, '3 more to read'],
    [1, 1, '1 more to read · incl. 1 just added'],
  ])('reads %i more with %i just added', (more, added, line) => {
    expect(moreToReadLine(more, added)).toBe(line);
  });
});
