// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, renderHook } from '@testing-library/react';
import type { Task } from '@/domain';
import { task } from '@/domain/reducer.testkit';
import { useScrollRequest } from './scrollRequest';

const a = task('a', 'Call mum', 1);
const b = task('b', 'Pay rent', 2);

// What is queued after the current step has run.
const settle = () => act(async () => {});

beforeEach(() => {
  // No frame comes: the scroll must not wait for one.
  vi.spyOn(window, 'requestAnimationFrame').mockImplementation(() => 1);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function setup(tasks: Task[], choosing = false) {
  const scroll = vi.fn();
  const hook = renderHook(
    (props: { tasks: Task[]; choosing: boolean }) => useScrollRequest(props.tasks, props.choosing, scroll),
    { initialProps: { tasks, choosing } },
  );
  return { scroll, request: hook.result.current, rerender: hook.rerender };
}

describe('a requested scroll to a row', () => {
  it('waits for its task, then scrolls as the change that brings it is committed; a newer request replaces it', async () => {
    const { scroll, request, rerender } = setup([a]);
    request('a');
    request('b');
    await settle();
    expect(scroll).not.toHaveBeenCalled();

    rerender({ tasks: [a, b], choosing: false });
    await settle();
    expect(scroll.mock.calls).toEqual([['b']]);
    // Carried out once.
    rerender({ tasks: [a, b, task('c', 'Fix bike', 3)], choosing: false });
    await settle();
    expect(scroll).toHaveBeenCalledTimes(1);
  });

  it('scrolls to a task already there once the request has been made', async () => {
    const { scroll, request } = setup([a, b]);
    request('a');
    expect(scroll).not.toHaveBeenCalled();
    await settle();
    expect(scroll.mock.calls).toEqual([['a']]);
  });

  it('is dropped while choosing', async () => {
    const { scroll, request, rerender } = setup([a], true);
    request('b');
    rerender({ tasks: [a, b], choosing: true });
    rerender({ tasks: [a, b], choosing: false });
    await settle();
    expect(scroll).not.toHaveBeenCalled();
  });
});
