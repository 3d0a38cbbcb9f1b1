import { beforeEach, describe, expect, it, vi } from 'vitest';
import { offlineDb } from './db';
import {
  activeWorkspaceRow,
  clearStartingPoint,
  ensureLocalRows,
  flushPendingWrites,
  keepLinkedTasks,
  storeOnboarding,
} from './rows';
import { runAction } from './pipeline';
import { resetDatabase } from './testing/fixtures';

beforeEach(resetDatabase);

const guest = async () => (await offlineDb.workspaces.get('guest'))!;

describe('ensureLocalRows', () => {
  it('creates the guest row and the session record once', async () => {
    await ensureLocalRows();
    const first = await guest();
    // An existing guest row is known by its key: the start-up does not load the whole workspace for it.
    const reads = vi.spyOn(offlineDb.workspaces, 'get');
    await ensureLocalRows();
    expect(reads).not.toHaveBeenCalled();
    reads.mockRestore();
    expect(await guest()).toEqual(first);
    expect(first).toMatchObject({ accountId: null, locked: false });
    expect(first.local).toEqual(first.base);
    expect(await offlineDb.settings.get('session')).toEqual({
      id: 'session',
      active: 'guest',
      user: null,
      signedOut: false,
      logoutPending: false,
      loginRequested: false,
      declined: [],
    });
  });

  it.each([
    ['shows the signed-in account row', false, false, 'account:u1'],
    ['keeps the guest row while signed out', true, false, 'guest'],
    ['keeps the guest row while the account row is locked', false, true, 'guest'],
  ])('%s', async (_, signedOut, locked, active) => {
    await ensureLocalRows();
    const base = (await guest()).base;
    await offlineDb.workspaces.put({ id: 'account:u1', accountId: 'u1', base, local: base, locked });
    await offlineDb.settings.update('session', { user: { id: 'u1' }, signedOut });
    await ensureLocalRows();
    expect((await offlineDb.settings.get('session'))?.active).toBe(active);
  });
});

describe('activeWorkspaceRow', () => {
  it('answers nothing for a locked or missing active row, without falling back to the guest row', async () => {
    await ensureLocalRows();
    expect((await activeWorkspaceRow())?.id).toBe('guest');
    await offlineDb.settings.update('session', { active: 'account:gone' });
    expect(await activeWorkspaceRow()).toBeUndefined();
    await offlineDb.workspaces.update('guest', { locked: true });
    await offlineDb.settings.update('session', { active: 'guest' });
    expect(await activeWorkspaceRow()).toBeUndefined();
  });
});

describe('storeOnboarding', () => {
  it('merges partial first-run state only before the list is saved', async () => {
    await ensureLocalRows();
    await storeOnboarding('guest', { step: 2 });
    await storeOnboarding('guest', { draft: 'Call Ana' });
    expect((await guest()).onboarding).toEqual({ step: 2, draft: 'Call Ana' });
    await expect(storeOnboarding('guest', 'compose')).rejects.toThrow('Save your list first');

    await runAction('guest', { kind: 'setup', timezone: 'UTC', titles: ['One'] });
    const configured = await guest();
    expect(configured.onboarding).toEqual({ step: 5, draft: '' });
    await storeOnboarding('guest', { step: 1, draft: 'ignored' });
    expect(await guest()).toEqual(configured);

    await storeOnboarding('guest', 'compose');
    expect(await guest()).toMatchObject({ composeOnOpen: true });
    expect((await guest()).onboarding).toBeUndefined();
    await offlineDb.workspaces.update('guest', { composeDraft: 'x' });
    await storeOnboarding('guest', 'consumed');
    expect(await guest()).not.toHaveProperty('composeOnOpen');
    expect(await guest()).not.toHaveProperty('composeDraft');
  });

  it('refuses a row that is not the active one', async () => {
    await ensureLocalRows();
    await offlineDb.settings.update('session', { active: 'account:u1' });
    await expect(storeOnboarding('guest', { step: 1 })).rejects.toThrow('Workspace changed');
  });
});

describe('keepLinkedTasks', () => {
  const titles = Array.from({ length: 25 }, (_, i) => `Task ${i + 1}`);

  it('keeps the first 20 clean titles for the first-run flow, ahead of the earlier draft', async () => {
    await ensureLocalRows();
    await storeOnboarding('guest', { step: 1, draft: 'Earlier one\r\n\n  Task 2 \nEarlier two' });
    await keepLinkedTasks(['  ', 'x'.repeat(501), ...titles, 'Task 1']);
    const onboarding = (await guest()).onboarding!;
    expect(onboarding.step).toBe(4);
    expect(onboarding.draft).toBe('');
    expect(onboarding.tasks).toEqual([...titles.slice(0, 20), 'Earlier one', 'Earlier two']);
  });

  it('puts only the first title in the composer of a saved list', async () => {
    await ensureLocalRows();
    await runAction('guest', { kind: 'setup', timezone: 'UTC', titles: ['One'] });
    await keepLinkedTasks(titles);
    expect(await guest()).toMatchObject({ composeOnOpen: true, composeDraft: 'Task 1' });
  });

  it('does nothing with no usable title', async () => {
    await ensureLocalRows();
    const before = await guest();
    await keepLinkedTasks([' ', '']);
    expect(await guest()).toEqual(before);
  });
});

describe('flushPendingWrites', () => {
  it('settles after earlier writes have committed', async () => {
    await ensureLocalRows();
    const write = storeOnboarding('guest', { step: 3 });
    await flushPendingWrites();
    expect((await guest()).onboarding?.step).toBe(3);
    await write;
  });
});

describe('clearStartingPoint', () => {
  it('removes the mark of the current choosing pass only', async () => {
    await ensureLocalRows();
    await runAction('guest', { kind: 'setup', timezone: 'UTC', titles: ['A', 'B'] });
    const started = await runAction('guest', { kind: 'start' });
    expect((await guest()).startingPointPassId).toBe(started.pass!.id);
    await clearStartingPoint('guest', 'another-pass');
    expect((await guest()).startingPointPassId).toBe(started.pass!.id);
    await clearStartingPoint('guest', started.pass!.id);
    expect(await guest()).not.toHaveProperty('startingPointPassId');
    await offlineDb.settings.update('session', { active: 'account:x' });
    await expect(clearStartingPoint('guest', started.pass!.id)).rejects.toThrow('Workspace changed');
  });
});
