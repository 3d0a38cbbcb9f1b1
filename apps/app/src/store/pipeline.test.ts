import { beforeEach, describe, expect, it } from 'vitest';
import { applyMutation, type WorkspaceDocument } from '@/domain';
import { accountDocument, resetDatabase, seedAccountRow } from './testing/fixtures';
import { offlineDb } from './db';
import { ensureLocalRows, outboxOf } from './rows';
import { discardBlockedChange, rebaseWorkspace, retryBlockedChange, runAction, updateEntryIfCurrent } from './pipeline';
import { nextSessionGeneration, sessionGeneration } from './session';
import type { WorkspaceRow } from './types';

const ROW = 'account:u1';

async function row(id = ROW): Promise<WorkspaceRow> {
  return (await offlineDb.workspaces.get(id))!;
}

async function queuedKinds(id = ROW): Promise<string[]> {
  return (await outboxOf(id)).map((entry) => entry.action.kind);
}

async function configured(titles = ['Write report', 'Call Ana', 'Buy stamps'], extra: Partial<WorkspaceDocument> = {}) {
  await seedAccountRow('u1', accountDocument('u1', extra));
  await runAction(ROW, { kind: 'setup', timezone: 'UTC', titles });
  await offlineDb.outbox.clear();
  const seeded = await row();
  // The setup is treated as confirmed, so later tests start from an empty queue.
  await offlineDb.workspaces.put({ ...seeded, base: structuredClone(seeded.local) });
  return seeded.local;
}

beforeEach(resetDatabase);

describe('runAction', () => {
  it('applies, queues and saves in one transaction, in order', async () => {
    const doc = await configured();
    const [first] = doc.tasks;
    await runAction(ROW, { kind: 'rename', taskId: first!.id, titles: ['Write the report'] });
    await runAction(ROW, { kind: 'note', taskId: first!.id, note: 'Due Friday' });
    const entries = await outboxOf(ROW);
    expect(entries.map((e) => [e.order, e.action.kind, e.state, e.action.accountId])).toEqual([
      [1, 'rename', 'pending', 'u1'],
      [2, 'note', 'pending', 'u1'],
    ]);
    expect(entries[0]!.id).toBe(entries[0]!.action.mutationId);
    const local = (await row()).local;
    expect(local.tasks[0]).toMatchObject({ title: 'Write the report', note: 'Due Friday' });
  });

  it('leaves row and outbox untouched when the reducer refuses', async () => {
    const doc = await configured();
    const before = await row();
    await expect(runAction(ROW, { kind: 'setup', timezone: 'UTC', titles: ['Again'] })).rejects.toThrow(
      'Setup is already complete',
    );
    await expect(runAction(ROW, { kind: 'rename', taskId: doc.tasks[0]!.id, titles: [' '] })).rejects.toThrow();
    expect(await row()).toEqual(before);
    expect(await outboxOf(ROW)).toEqual([]);
  });

  it.each([
    ['locked', async () => offlineDb.workspaces.update(ROW, { locked: true })],
    ['not active', async () => offlineDb.settings.update('session', { active: 'guest' })],
    ['missing', async () => offlineDb.workspaces.delete(ROW)],
  ])('refuses a row that is %s with "Workspace changed"', async (_, change) => {
    const doc = await configured();
    await change();
    await expect(runAction(ROW, { kind: 'note', taskId: doc.tasks[0]!.id, note: 'x' })).rejects.toThrow(
      'Workspace changed',
    );
    expect(await outboxOf(ROW)).toEqual([]);
  });

  it('queues guest changes without an account and never rebases the guest row on its own', async () => {
    await ensureLocalRows();
    await runAction('guest', { kind: 'setup', timezone: 'UTC', titles: ['One'] });
    const entries = await outboxOf('guest');
    expect(entries).toHaveLength(1);
    expect(entries[0]!.action.accountId).toBeUndefined();
    const guest = await row('guest');
    expect(guest.base.tasks).toEqual([]);
    expect(guest.local.tasks.map((t) => t.title)).toEqual(['One']);
  });

  it('refuses a relayed action when the focused task moved on', async () => {
    const doc = await configured(['Only task']);
    const task = doc.tasks[0]!;
    await runAction(ROW, { kind: 'start' });
    const pass = (await row()).local.pass!;
    const guard = { passId: pass.id, phase: 'focus', taskId: 'someone-else' };
    await expect(runAction(ROW, { kind: 'pause', taskId: task.id }, guard)).rejects.toThrow(
      'The focused task changed. Review it and try again.',
    );
  });

  it('lets a relayed answer through when the named task is the crossed one', async () => {
    const doc = await configured(['Only task']);
    const task = doc.tasks[0]!;
    await runAction(ROW, { kind: 'start' });
    const pass = (await row()).local.pass!;
    await runAction(ROW, { kind: 'cross', taskId: task.id }, { passId: pass.id, phase: 'focus', taskId: task.id });
    await expect(
      runAction(
        ROW,
        { kind: 'advance', taskId: task.id, titles: [] },
        { passId: pass.id, phase: 'crossed', taskId: 'other' },
      ),
    ).rejects.toThrow('The focused task changed. Review it and try again.');
    const after = await runAction(
      ROW,
      { kind: 'advance', taskId: task.id, titles: [] },
      { passId: pass.id, phase: 'crossed', taskId: task.id },
    );
    expect(after.pass?.phase).not.toBe('crossed');
  });
});

describe('server actions of a pass kept on the device', () => {
  it('queues only what the service must know', async () => {
    const doc = await configured(['A', 'B', 'C']);
    const [a, b, c] = doc.tasks.map((t) => t.id) as [string, string, string];
    await runAction(ROW, { kind: 'start' });
    const started = (await outboxOf(ROW))[0]!;
    expect(started.action.kind).toBe('record-pass');
    expect((started.action as { passHistory: { finishedAt: unknown } }).passHistory.finishedAt).toBeNull();
    await offlineDb.outbox.clear();

    let local = (await row()).local;
    expect(local.pass).toMatchObject({ phase: 'choosing', candidates: [a, b, c], cursor: 1, dots: [a] });
    await runAction(ROW, { kind: 'skip', taskId: b });
    await runAction(ROW, { kind: 'previous', taskId: c });
    await runAction(ROW, { kind: 'skip', taskId: b });
    local = await runAction(ROW, { kind: 'dot', taskId: c });
    expect(await queuedKinds()).toEqual([]);
    expect(local.pass?.phase).toBe('focus');

    const focused = local.pass!.dots[local.pass!.activeIndex]!;
    await runAction(ROW, { kind: 'pause', taskId: focused });
    await runAction(ROW, { kind: 'resume', taskId: focused });
    expect(await queuedKinds()).toEqual([]);

    await runAction(ROW, { kind: 'cross', taskId: focused });
    expect(await queuedKinds()).toEqual(['cross-list']);
    await runAction(ROW, { kind: 'advance', taskId: focused });
    expect(await queuedKinds()).toEqual(['cross-list']);
  });

  it('turns an advance with follow-ups or a next-step title into a capture', async () => {
    const doc = await configured(['A']);
    const a = doc.tasks[0]!.id;
    await runAction(ROW, { kind: 'start' });
    await runAction(ROW, { kind: 'cross', taskId: a });
    await offlineDb.outbox.clear();
    await runAction(ROW, { kind: 'advance', taskId: a, continueTitle: 'A, part two' });
    const kinds = await queuedKinds();
    expect(kinds[0]).toBe('capture');
    const capture = (await outboxOf(ROW))[0]!.action as Record<string, unknown>;
    expect(capture).toMatchObject({ taskId: a, continueTitle: 'A, part two' });
    expect(kinds).toEqual(['capture']);
  });

  it('queues a record-pass with a fresh id when the last step finishes the pass', async () => {
    const doc = await configured(['A']);
    const a = doc.tasks[0]!.id;
    await runAction(ROW, { kind: 'settings', focusSettings: { loop: false, selectionMode: 'pass', supply: 'pick' } });
    await runAction(ROW, { kind: 'start' });
    await runAction(ROW, { kind: 'cross', taskId: a });
    await offlineDb.outbox.clear();
    const local = await runAction(ROW, { kind: 'advance', taskId: a });
    expect(local.pass?.phase).toBe('done');
    const entries = await outboxOf(ROW);
    expect(entries.map((e) => e.action.kind)).toEqual(['record-pass']);
    expect((entries[0]!.action as { passHistory: { finishedAt: unknown } }).passHistory.finishedAt).toEqual(
      expect.any(String),
    );
  });

  it('queues the finished history entry when a pass is cancelled', async () => {
    await configured(['A', 'B']);
    await runAction(ROW, { kind: 'start' });
    await offlineDb.outbox.clear();
    await runAction(ROW, { kind: 'cancel' });
    const entries = await outboxOf(ROW);
    expect(entries.map((e) => e.action.kind)).toEqual(['record-pass']);
    expect((entries[0]!.action as { passHistory: { finishedAt: unknown } }).passHistory.finishedAt).toEqual(
      expect.any(String),
    );
  });

  it('queues every step of a shared pass unchanged, pause and resume included', async () => {
    await configured(['A', 'B'], { focusSyncVersion: 1 });
    let local = await runAction(ROW, { kind: 'start' });
    expect(local.pass).toMatchObject({ version: 1, phase: 'choosing', cursor: 1 });
    local = await runAction(ROW, { kind: 'dot', taskId: local.pass!.candidates[1]! });
    expect(local.pass?.phase).toBe('focus');
    const focused = local.pass!.dots[local.pass!.activeIndex]!;
    await runAction(ROW, { kind: 'pause', taskId: focused });
    await runAction(ROW, { kind: 'resume', taskId: focused });
    const entries = await outboxOf(ROW);
    expect(entries.map((e) => e.action.kind)).toEqual(['start', 'dot', 'pause', 'resume']);
    expect(entries[0]!.action).toMatchObject({ sharedPass: true });
    expect(entries[1]!.action).toMatchObject({ expectedPassVersion: 1 });
  });
});

describe('rebaseWorkspace', () => {
  it('replays the queue over a new base exactly as applying it directly', async () => {
    const doc = await configured(['A', 'B', 'C']);
    const [a, b] = doc.tasks.map((t) => t.id) as [string, string];
    await runAction(ROW, { kind: 'rename', taskId: a, titles: ['A2'] });
    await runAction(ROW, { kind: 'put-first', taskId: b });
    await runAction(ROW, { kind: 'capture', titles: ['D'] });
    const queued = await outboxOf(ROW);

    // The service confirmed a change from another device meanwhile.
    const current = await row();
    const now = new Date().toISOString();
    const remote = applyMutation(
      current.base,
      { kind: 'note', taskId: b, note: 'from the phone', mutationId: 'm-remote', revision: 7, occurredAt: now },
      true,
      now,
    );
    const newBase = { ...remote, revision: 8 };
    let expected = structuredClone(newBase);
    for (const entry of queued) expected = applyMutation(expected, entry.action as never, true, now);

    const rebased = await rebaseWorkspace({ ...current, base: newBase });
    expect(rebased.local.tasks).toEqual(expected.tasks);
    expect(rebased.local.tasks.find((t) => t.id === b)?.note).toBe('from the phone');
    expect((await row()).local).toEqual(rebased.local);
  });

  it('keeps a device pass in progress and skips a queued action that no longer applies', async () => {
    const doc = await configured(['A', 'B']);
    const [a] = doc.tasks.map((t) => t.id) as [string];
    await runAction(ROW, { kind: 'rename', taskId: a, titles: ['A renamed'] });
    await runAction(ROW, { kind: 'start' });
    const before = await row();
    expect(before.local.pass?.phase).toBeDefined();

    // The service removed A meanwhile: the rename can no longer apply.
    const base = structuredClone(before.base);
    base.tasks = base.tasks.filter((t) => t.id !== a);
    const rebased = await rebaseWorkspace({ ...before, base });
    expect(rebased.local.tasks.map((t) => t.title)).toEqual(['B']);
    expect(rebased.local.pass?.id).toBe(before.local.pass!.id);
  });
});

describe('blocked changes', () => {
  async function blockedNote() {
    const doc = await configured();
    await runAction(ROW, { kind: 'note', taskId: doc.tasks[0]!.id, note: 'Refused note' });
    const [entry] = await outboxOf(ROW);
    await offlineDb.outbox.update(entry!.id, {
      state: 'blocked',
      error: 'Refused',
      errorCode: 'VALIDATION',
      request: { frozen: true },
    });
    return entry!;
  }

  it('retry keeps the frozen request and clears the refusal', async () => {
    const entry = await blockedNote();
    await retryBlockedChange(entry.id);
    const after = await offlineDb.outbox.get(entry.id);
    expect(after).toMatchObject({ state: 'pending', error: null, request: { frozen: true } });
    expect(after).not.toHaveProperty('errorCode');
  });

  it('discard removes the entry and rebuilds the local copy without it', async () => {
    const entry = await blockedNote();
    expect((await row()).local.tasks[0]!.note).toBe('Refused note');
    await discardBlockedChange(entry.id);
    expect(await outboxOf(ROW)).toEqual([]);
    expect((await row()).local.tasks[0]!.note).toBeUndefined();
  });

  it('leaves entries that are not blocked alone', async () => {
    const doc = await configured();
    await runAction(ROW, { kind: 'note', taskId: doc.tasks[0]!.id, note: 'x' });
    const [entry] = await outboxOf(ROW);
    await discardBlockedChange(entry!.id);
    await retryBlockedChange(entry!.id);
    expect(await offlineDb.outbox.get(entry!.id)).toEqual(entry);
  });
});

describe('late entry writes', () => {
  it.each([
    ['the session moved on', async () => void nextSessionGeneration()],
    ['the row was purged', async () => offlineDb.workspaces.delete(ROW)],
    ['the entry was deleted', async (id: string) => offlineDb.outbox.delete(id)],
  ])('do nothing when %s', async (_, change) => {
    const doc = await configured();
    await runAction(ROW, { kind: 'note', taskId: doc.tasks[0]!.id, note: 'x' });
    const [entry] = await outboxOf(ROW);
    const guard = { workspaceId: ROW, accountId: 'u1', generation: sessionGeneration() };
    await change(entry!.id);
    const wrote = await updateEntryIfCurrent(entry!.id, { state: 'sending' }, guard);
    expect(wrote).toBe(false);
    const after = await offlineDb.outbox.get(entry!.id);
    expect(after?.state === 'sending').toBe(false);
  });

  it('write while everything is current', async () => {
    const doc = await configured();
    await runAction(ROW, { kind: 'note', taskId: doc.tasks[0]!.id, note: 'x' });
    const [entry] = await outboxOf(ROW);
    const guard = { workspaceId: ROW, accountId: 'u1', generation: sessionGeneration() };
    expect(await updateEntryIfCurrent(entry!.id, { state: 'sending' }, guard)).toBe(true);
    expect((await offlineDb.outbox.get(entry!.id))?.state).toBe('sending');
  });
});
