import { describe, expect, it } from 'vitest';
import { initialSampleState, sampleCaption, sampleReducer, type SampleEvent, type SampleState } from './sampleSession';

const play = (state: SampleState, ...events: SampleEvent[]) => events.reduce(sampleReducer, state);
const titles = (state: SampleState) => state.tasks.map((t) => t.title);
const cross: SampleEvent = { kind: 'cross' };
const done: SampleEvent = { kind: 'done' };
const more: SampleEvent = { kind: 'more' };

describe('sample session', () => {
  it('starts with three tasks, the first offered as the next step', () => {
    const state = initialSampleState();
    expect(titles(state)).toEqual(['Tidy the desk', 'Ask Brenik for screenshots', 'Draft case study outline']);
    expect(state.nextTitle).toBe('Tidy the desk');
    expect(sampleCaption(state)).toBe('Your session · 3 left');
  });

  it('brings a task continued with more to do back to the front after the others', () => {
    let state = play(initialSampleState(), cross, { kind: 'title', text: '  Tidy one drawer ' }, more);
    expect(titles(state)).toEqual(['Ask Brenik for screenshots', 'Draft case study outline', 'Tidy one drawer']);
    expect(state.tasks[2]).toMatchObject({ returning: true, marks: 1 });
    expect(state.crossed).toBe(false);
    expect(state.nextTitle).toBe('Ask Brenik for screenshots');

    state = play(state, cross, done, cross, done);
    expect(titles(state)).toEqual(['Tidy one drawer']);
    expect(state.tasks[0]!.returning).toBe(true);
    expect(sampleCaption(state)).toBe('Your session · 2 finished · 1 left');
  });

  it('refuses more to do under a blank title and answers only after a crossing', () => {
    const crossed = play(initialSampleState(), cross, { kind: 'title', text: '   ' });
    expect(sampleReducer(crossed, more)).toBe(crossed);
    const fresh = initialSampleState();
    expect(sampleReducer(fresh, done)).toBe(fresh);
    expect(sampleReducer(fresh, more)).toBe(fresh);
    expect(sampleReducer(crossed, cross)).toBe(crossed);
  });

  it('starts over when the list empties, keeping the finished count and giving new ids', () => {
    const first = initialSampleState();
    const state = play(first, cross, done, cross, done, cross, done);
    expect(titles(state)).toEqual(titles(first));
    expect(state.finished).toBe(3);
    expect(state.tasks.every((t) => t.marks === 0 && !t.returning)).toBe(true);
    const before = new Set(first.tasks.map((t) => t.id));
    expect(state.tasks.some((t) => before.has(t.id))).toBe(false);
    expect(sampleCaption(state)).toBe('Your session · 3 finished · 3 left');
  });

  it('moves the round on every list change so the slider starts afresh', () => {
    const start = initialSampleState();
    const crossed = play(start, cross);
    expect(crossed.round).toBe(start.round);
    expect(play(crossed, done).round).toBe(start.round + 1);
    expect(play(crossed, more).round).toBe(start.round + 1);
  });

  it('keeps the only task at the front as a returning one', () => {
    const last = play(initialSampleState(), cross, done, cross, done);
    const state = play(last, cross, more);
    expect(titles(state)).toEqual(['Draft case study outline']);
    expect(state.tasks[0]).toMatchObject({ returning: true, marks: 1 });
    expect(state.round).toBe(last.round + 1);
  });
});
