// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { cleanup, render, waitFor } from '@testing-library/react';
import type { CaptureContext, CaptureRequest, ResultMessage } from '../../desktop-contracts';
import { offlineDb, runAction } from '../../store';
import { accountDocument, resetDatabase, seedAccountRow } from '../../store/testing/fixtures';
import { QuickAddRelay } from './QuickAddRelay';
import { WORKSPACE_CHANGED } from './capture';

beforeEach(resetDatabase);
afterEach(() => cleanup());

/** The main window's bridge as far as the relay uses it, recording what it is sent. */
function renderRelay() {
  const published: (CaptureContext | null)[] = [];
  const answers: ResultMessage[] = [];
  let capture: ((request: CaptureRequest) => void) | undefined;
  const desktop = {
    publishCaptureContext: (value: CaptureContext | null) => void published.push(value),
    onCapture: (listener: (request: CaptureRequest) => void) => {
      capture = listener;
      return () => (capture = undefined);
    },
    captureResult: (value: ResultMessage) => void answers.push(value),
  };
  const view = render(<QuickAddRelay desktop={desktop} />);
  return { published, answers, view, capture: (request: CaptureRequest) => capture?.(request) };
}

describe('the capture context and captures', () => {
  it('publishes each distinct context once, follows changes, and sends null when it goes away', async () => {
    await seedAccountRow('u1', accountDocument('u1', { timezone: 'Europe/Berlin' }));
    await offlineDb.settings.update('session', { user: { id: 'u1', name: 'Ada' } });
    const { published, view } = renderRelay();
    const ada = { workspaceId: 'account:u1', name: 'Ada', configured: false, timezone: 'Europe/Berlin' };
    await waitFor(() => expect(published).toEqual([ada]));
    // A write that changes nothing the context holds is not published again.
    await offlineDb.settings.update('session', { loginRequested: true });
    await runAction('account:u1', { kind: 'setup', timezone: 'Europe/Berlin', titles: ['Write report'] });
    await waitFor(() => expect(published).toEqual([ada, { ...ada, configured: true }]));
    view.unmount();
    expect(published.at(-1)).toBeNull();
    expect(published).toHaveLength(3);
  });

  it('answers every relayed capture exactly once', async () => {
    await seedAccountRow('u1', accountDocument('u1'));
    await runAction('account:u1', { kind: 'setup', timezone: 'UTC', titles: ['Write report'] });
    const { capture, answers } = renderRelay();
    capture({ id: 'a', workspaceId: 'account:u1', entries: [{ title: 'Milk' }] });
    capture({ id: 'b', workspaceId: 'guest', title: 'Eggs' });
    await waitFor(() => expect(answers).toHaveLength(2));
    expect(answers).toEqual(expect.arrayContaining([{ id: 'a' }, { id: 'b', error: WORKSPACE_CHANGED }]));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(answers).toHaveLength(2);
    const tasks = (await offlineDb.workspaces.get('account:u1'))!.local.tasks.map((t) => t.title);
    expect(tasks).toEqual(['Write report', 'Milk']);
  });
});
