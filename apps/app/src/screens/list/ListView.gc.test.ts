// @vitest-environment jsdom
// A list left open while tasks arrive must not keep every earlier version of the list alive. Each
// row's handlers live as long as the row; a closure made while rendering would hold that render's
// lists (the tasks, their rows, ages and chains) for as long.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, screen } from '@testing-library/react';
import { createElement } from 'react';
import { probeHeapObject } from '@/testing/heapRetainers';
import { ListPage } from '../ListPage';
import { renderListRoute, workspaceOfTitles } from './list.testkit';

const now = new Date('2026-03-04T12:00:00.000Z');
const doc = () => workspaceOfTitles(['Stamps', 'Call the bank', 'Water the plants']);

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(window, 'scrollBy').mockImplementation(() => {});
  vi.spyOn(window, 'scrollTo').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

// Typing while the profiler tracks every object, then a snapshot of the whole heap: about half a
// minute of one core alone, over five minutes on a machine with nine runnable processes a core.
describe('an open list', { timeout: 600_000 }, () => {
  it('lets go of an earlier version of its tasks once newer ones are shown', async () => {
    const { user, control } = renderListRoute(() => createElement(ListPage), doc(), { now });
    const input = await screen.findByRole('textbox', { name: 'Add a task to the list' });
    const capture = async (title: string) => {
      await user.type(input, `${title}{Enter}`);
      await screen.findByRole('button', { name: title });
    };

    // The version that first shows a row is the one its handlers were made in.
    await capture('Renew the passport');
    const shown = await probeHeapObject(() => control.current().tasks);
    for (const title of ['Book the dentist', 'Return the parcel', 'Pay the rent']) await capture(title);
    expect(control.current().tasks).toHaveLength(7);

    expect(await shown.retainedBy()).toBeNull();
  });
});
