import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { NoteCommitter, QUIET_MS } from './commit';

const LIMIT = 20_000;

function setup(value = '') {
  const commits: string[] = [];
  const committer = new NoteCommitter(value, (text) => commits.push(text));
  return { committer, commits };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('quiet-timer commits', () => {
  it('commits once after the quiet period and not before', () => {
    const { committer, commits } = setup();
    committer.change('hello');
    vi.advanceTimersByTime(QUIET_MS - 1);
    expect(commits).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(commits).toEqual(['hello']);
    vi.advanceTimersByTime(QUIET_MS * 3);
    expect(commits).toEqual(['hello']);
    expect(committer.hasPending).toBe(false);
  });

  it('postpones the commit while changes keep coming and commits only the newest text', () => {
    const { committer, commits } = setup();
    committer.change('h');
    vi.advanceTimersByTime(400);
    committer.change('he');
    vi.advanceTimersByTime(400);
    committer.change('hey');
    vi.advanceTimersByTime(QUIET_MS - 1);
    expect(commits).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(commits).toEqual(['hey']);
  });

  it('commits at once on an explicit commit and cancels the timer', () => {
    const { committer, commits } = setup();
    committer.change('now');
    committer.commit();
    expect(commits).toEqual(['now']);
    vi.advanceTimersByTime(QUIET_MS);
    expect(commits).toEqual(['now']);
  });

  it('does nothing without a pending text', () => {
    const { committer, commits } = setup('stored');
    committer.commit();
    vi.advanceTimersByTime(QUIET_MS);
    expect(commits).toEqual([]);
  });

  it.each([
    ['CR LF and trailing blanks', 'a\r\nb \t\n\n', 'a\nb'],
    ['only blanks', ' \n\t', ''],
    ['leading blanks kept', '  x', '  x'],
  ])('normalises before committing: %s', (_name, written, committed) => {
    const { committer, commits } = setup('before');
    committer.change(written);
    committer.commit();
    expect(commits).toEqual([committed]);
  });

  it('skips a commit whose normalised text equals the last committed text', () => {
    const { committer, commits } = setup('same\r\n');
    committer.change('same  ');
    committer.commit();
    expect(commits).toEqual([]);
    expect(committer.hasPending).toBe(false);
  });
});

describe('the note limit', () => {
  it('keeps an over-long text pending and commits once it is short enough again', () => {
    const { committer, commits } = setup('start');
    committer.change('x'.repeat(25_000));
    vi.advanceTimersByTime(QUIET_MS);
    committer.commit();
    expect(commits).toEqual([]);
    expect(committer.hasPending).toBe(true);
    expect(committer.lastCommitted).toBe('start');

    committer.change('x'.repeat(LIMIT));
    vi.advanceTimersByTime(QUIET_MS);
    expect(commits).toEqual(['x'.repeat(LIMIT)]);
  });

  it('counts code points, not UTF-16 units', () => {
    const { committer, commits } = setup();
    const emoji = '😀'.repeat(LIMIT); // 40,000 UTF-16 units
    committer.change(emoji);
    committer.commit();
    expect(commits).toEqual([emoji]);
    committer.change(emoji + 'a');
    committer.commit();
    expect(commits).toHaveLength(1);
  });

  it('does not count trailing blanks against the limit', () => {
    const { committer, commits } = setup();
    committer.change('y'.repeat(LIMIT) + '\n\n   ');
    committer.commit();
    expect(commits).toEqual(['y'.repeat(LIMIT)]);
  });

  it('keeps an over-long stored value whole as the last committed text', () => {
    const long = 'z'.repeat(LIMIT + 5);
    const { committer } = setup(long);
    expect(committer.lastCommitted).toBe(long);
  });
});

describe('outside values', () => {
  it.each([
    { name: 'new value, idle', value: 'remote', focused: false, pending: false, loads: 'remote' },
    { name: 'new value while focused', value: 'remote', focused: true, pending: false, loads: null },
    { name: 'new value while a change is pending', value: 'remote', focused: false, pending: true, loads: null },
    { name: 'value equal to the last commit', value: 'mine', focused: false, pending: false, loads: null },
    { name: 'value equal after normalising', value: 'mine\r\n  ', focused: false, pending: false, loads: null },
    { name: 'value normalised before loading', value: 'a\r\nb\n\n', focused: false, pending: false, loads: 'a\nb' },
  ])('$name', ({ value, focused, pending, loads }) => {
    const { committer } = setup('mine');
    if (pending) committer.change('typing');
    expect(committer.outside(value, focused)).toBe(loads);
  });

  it('takes a loaded value as the last committed text, so writing it back commits nothing', () => {
    const { committer, commits } = setup('mine');
    committer.outside('remote', false);
    committer.change('remote');
    committer.commit();
    expect(commits).toEqual([]);
  });

  it('ignores an ignored value later too: the next commit still goes out', () => {
    const { committer, commits } = setup('mine');
    committer.change('typed');
    expect(committer.outside('remote', true)).toBeNull();
    committer.commit();
    expect(commits).toEqual(['typed']);
  });
});
