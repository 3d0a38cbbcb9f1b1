import { describe, expect, it } from 'vitest';
import { emptyDraft, normaliseDrafts, type TaskDraft } from './drafts';

describe('normaliseDrafts', () => {
  it.each<[string, TaskDraft[], TaskDraft[]]>([
    ['nothing typed', [emptyDraft], []],
    ['blank titles, notes or not', [{ title: '   ' }, { title: '\t', note: 'kept nowhere' }], []],
    [
      'trimmed titles in order',
      [{ title: '  Buy milk ' }, { title: 'Call bank' }],
      [{ title: 'Buy milk' }, { title: 'Call bank' }],
    ],
    ['a note as written', [{ title: 'Plan', note: '  - [ ] book  \n' }], [{ title: 'Plan', note: '  - [ ] book  \n' }]],
    ['a note of spaces only dropped', [{ title: 'Plan', note: ' \n  ' }], [{ title: 'Plan' }]],
    ['an empty note field dropped', [{ title: 'Plan', note: '' }], [{ title: 'Plan' }]],
    ['duplicates kept', [{ title: 'Same' }, { title: 'Same ' }], [{ title: 'Same' }, { title: 'Same' }]],
    [
      'a blank row between others skipped',
      [{ title: 'A' }, emptyDraft, { title: 'B' }],
      [{ title: 'A' }, { title: 'B' }],
    ],
  ])('%s', (_case, drafts, expected) => {
    expect(normaliseDrafts(drafts)).toEqual(expected);
  });

  it('leaves its input as it was', () => {
    const drafts = Object.freeze([Object.freeze({ title: ' A ', note: ' ' })]);
    expect(normaliseDrafts(drafts)).toEqual([{ title: 'A' }]);
    expect(drafts[0]).toEqual({ title: ' A ', note: ' ' });
  });
});
