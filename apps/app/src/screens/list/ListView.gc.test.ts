// @vitest-environment jsdom
// A list left open while tasks arrive must not keep every earlier version of the list alive. Each
// row's handlers live as long as the row; a closure made while rendering would hold that render's
// lists (the tasks, their rows, ages and chains) for as long.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, screen } from '@testing-library/react';
import { createElement } from 'react';
import { task, workspace } from '@/domain/reducer.testkit';
import { probeHeapObject } from '@/testing/heapRetainers';
import { ListPage } from '../ListPage';
import { renderListRoute } from './list.testkit';

const now = new Date('2026-03-04T12:00:00.000Z');
const doc = () =>
  workspace(
    ['Stamps', 'Call the bank', 'Water the plants'].map((title, i) =>
      task(`11111111-0000-4000-8000-${String(i + 1).padStart(12, '0')}`, title, i + 1, {
        createdAt: '2026-03-03T09:00:00.000Z',
        firstWritten: '2026-03-03T09:00:00.000Z',
      }),
    ),
  );

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(window, 'scrollBy').mockImplementation(() => {});
  vi.spyOn(window, 'scrollTo').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('an open list', { timeout: 120_000 }, () => {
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
