// Focus recovery: a shared pass moved on by another device, against the in-process service, and
// the rules that decide what of a recovered step is still worth sending.
import { afterEach, describe, expect, it } from 'vitest';
import { newWorkspaceDocument, type Attempt, type Task, type WorkspaceDocument } from '@/domain';
import { offlineDb } from './db';
import { runAction } from './pipeline';
import { pushOutbox } from './push';
import { markFocusRecovery, nextOutboxEntry, serverShowsEffect } from './recovery';
import type { ChangesResponse } from './syncDocuments';
import { resetSyncState, sync } from './syncState';
import { expectInStep, records, settle, signedInDevice, type Device } from './syncTestkit';
import { resetDatabase, seedAccountRow } from './testing/fixtures';
import type { OutboxEntry, ServerAction } from './types';

let device: Device | undefined;

afterEach(() => {
  device?.stop();
  device = undefined;
  resetSyncState();
});

/** A shared pass under way: tasks A to D, started and synced, A picked automatically. */
async function sharedPass(): Promise<Device> {
  device = await signedInDevice({ focusSyncVersion: 1 });
  await runAction(device.rowId, { kind: 'setup', timezone: 'UTC', titles: ['A', 'B', 'C', 'D'] });
  await runAction(device.rowId, { kind: 'start' });
  await settle();
  await expectInStep(device);
  device.sent.length = 0;
  return device;
}

const idOf = async (d: Device, title: string): Promise<string> =>
  (await d.row()).local.tasks.find((task) => task.title === title)!.id;

/** Runs steps with nothing synced, so they wait in the outbox. */
async function offline(d: Device, work: () => Promise<unknown>): Promise<void> {
  sync.syncAccountId = null;
  await work();
  sync.syncAccountId = d.userId;
}

const sentKinds = (d: Device) =>
  d.sent.map(
    (r) => `${r.method} ${r.status} ${r.method === 'POST' ? (JSON.parse(r.body) as { kind: string }).kind : r.path}`,
  );
const body = (d: Device, index: number) => JSON.parse(d.posts()[index]!.body) as Record<string, unknown>;

describe('a shared pass moved on by another device', () => {
  it('keeps the crossings and follow-ups of the refused steps, drops the picks, sends the rest unchanged', async () => {
    const d = await sharedPass();
    const [B, C, D] = [await idOf(d, 'B'), await idOf(d, 'C'), await idOf(d, 'D')];
    await offline(d, async () => {
      await runAction(d.rowId, { kind: 'dot', taskId: B });
      await runAction(d.rowId, { kind: 'skip', taskId: C });
      await runAction(d.rowId, { kind: 'dot', taskId: D });
      await runAction(d.rowId, { kind: 'cross', taskId: D });
      await runAction(d.rowId, { kind: 'capture', titles: ['Not a pass step'] });
      await runAction(d.rowId, { kind: 'advance', taskId: D, titles: ['Follow one', 'Follow two'] });
      await runAction(d.rowId, { kind: 'cross', taskId: B });
    });
    const queued = await d.outbox();
    const [crossD, crossB] = queued.filter((entry) => entry.action.kind === 'cross');
    // Meanwhile the phone passed over B: this device's pick of B is stale.
    d.service.control.applyAsOtherDevice(d.userId, { kind: 'skip', taskId: B });

    await pushOutbox();
    await settle();

    expect(sentKinds(d)).toEqual([
      'POST 409 dot',
      'GET 200 /api/workspace/changes',
      'POST 200 cross-list',
      'POST 200 capture',
      'POST 200 capture',
      'POST 200 cross-list',
    ]);
    // The crossings keep their identity and time; each effect goes out under a fresh mutation id.
    for (const [index, cross] of [
      [1, crossD],
      [4, crossB],
    ] as const) {
      expect(body(d, index)).toMatchObject({
        taskId: (cross!.action as { taskId: string }).taskId,
        completionId: (cross!.action as { completionId: string }).completionId,
        occurredAt: cross!.action.occurredAt,
      });
      expect(body(d, index).mutationId).not.toBe(cross!.id);
      expect(body(d, index)).not.toHaveProperty('expectedPassVersion');
    }
    // The plain capture went out as it was queued, in its place.
    const plain = queued.find((entry) => entry.action.kind === 'capture')!;
    expect(body(d, 2)).toMatchObject({ mutationId: plain.id, tasks: [{ title: 'Not a pass step' }] });
    expect(body(d, 3)).toMatchObject({
      kind: 'capture',
      tasks: [
        { title: 'Follow one', origin: { taskId: D } },
        { title: 'Follow two', origin: { taskId: D } },
      ],
    });

    const server = d.server();
    const done = server.tasks.filter((task) => task.completed).map((task) => task.title);
    expect(done).toEqual(['B', 'D']);
    expect(server.tasks.map((task) => task.title)).toEqual([
      'A',
      'B',
      'C',
      'D',
      'Not a pass step',
      'Follow one',
      'Follow two',
    ]);
    // The service's pass stands: the phone's skip, none of this device's steps.
    expect(server.pass).toMatchObject({ phase: 'choosing', cursor: 2, dots: [await idOf(d, 'A')] });
    const row = await d.row();
    expect(row.focusRecoveryNotice).toEqual({ id: expect.any(String), at: expect.any(String) });
    await expectInStep(d);
  });

  it('keeps a More to do: the continuation goes out as a capture and the service confirms it', async () => {
    const d = await sharedPass();
    const [A, B, C, D] = [await idOf(d, 'A'), await idOf(d, 'B'), await idOf(d, 'C'), await idOf(d, 'D')];
    await offline(d, async () => {
      for (const id of [B, C, D]) await runAction(d.rowId, { kind: 'skip', taskId: id });
      await runAction(d.rowId, { kind: 'cross', taskId: A });
      await runAction(d.rowId, { kind: 'advance', taskId: A, titles: [], continueTitle: 'A, part two' });
    });
    expect((await d.row()).local.tasks.find((task) => task.id === A)?.title).toBe('A, part two');
    d.service.control.applyAsOtherDevice(d.userId, { kind: 'skip', taskId: B });

    await pushOutbox();
    await settle();
    expect(sentKinds(d)).toEqual([
      'POST 409 skip',
      'GET 200 /api/workspace/changes',
      'POST 200 cross-list',
      'POST 200 capture',
    ]);
    expect(body(d, 2)).toMatchObject({ kind: 'capture', taskId: A, continueTitle: 'A, part two', tasks: [] });
    const onService = d.server().tasks.find((task) => task.id === A)!;
    expect(onService).toMatchObject({ title: 'A, part two', completed: false });
    expect(onService.attempts.map((a) => [a.outcome, a.title])).toEqual([['continued', 'A']]);
    await expectInStep(d);
  });

  it('shows only the effects from the moment the refusal is marked', async () => {
    const d = await sharedPass();
    const [B, C, D] = [await idOf(d, 'B'), await idOf(d, 'C'), await idOf(d, 'D')];
    await offline(d, async () => {
      await runAction(d.rowId, { kind: 'dot', taskId: B });
      await runAction(d.rowId, { kind: 'dot', taskId: C });
      await runAction(d.rowId, { kind: 'dot', taskId: D });
      await runAction(d.rowId, { kind: 'cross', taskId: D });
    });
    expect((await d.row()).local.pass?.phase).toBe('crossed');
    d.service.control.applyAsOtherDevice(d.userId, { kind: 'skip', taskId: B });
    // The pull after the refusal fails, so the run ends with the queue marked but not yet sent.
    d.afterReply = (request, status) => {
      if (request.method === 'POST' && status === 409)
        d.service.control.fail({ method: 'GET', path: '/api/workspace/*', status: 503 });
    };
    await pushOutbox();
    await settle();
    expect(sentKinds(d)).toEqual(['POST 409 dot', 'GET 503 /api/workspace/changes']);
    const entries = await d.outbox();
    expect(entries.map((entry) => [entry.action.kind, entry.state, entry.focusRecovery?.rejected ?? false])).toEqual([
      ['dot', 'pending', true],
      ['dot', 'pending', false],
      ['dot', 'pending', false],
      ['cross', 'pending', false],
    ]);
    expect(new Set(entries.map((entry) => entry.focusRecovery?.batch)).size).toBe(1);
    expect(entries[0]!.focusRecovery?.batch).toEqual(expect.any(String));
    // The device drops its own pass steps at once and keeps the crossing.
    const row = await d.row();
    expect(row.local.pass).toEqual(row.base.pass);
    expect(row.local.tasks.filter((task) => task.completed).map((task) => task.title)).toEqual(['D']);
    expect(row.focusRecoveryNotice).toBeUndefined();

    // The next run sends what is left: the crossing alone.
    sync.backoffUntil = 0;
    d.sent.length = 0;
    await pushOutbox();
    await settle();
    expect(sentKinds(d)).toEqual(['POST 200 cross-list']);
    expect((await d.row()).focusRecoveryNotice?.id).toBe(entries[0]!.focusRecovery?.batch);
    await expectInStep(d);
  });
});

describe('a shared step stored as blocked by an earlier run', () => {
  async function storedBlocked(d: Device): Promise<OutboxEntry> {
    const B = await idOf(d, 'B');
    await offline(d, async () => {
      await runAction(d.rowId, { kind: 'dot', taskId: B });
      await runAction(d.rowId, { kind: 'dot', taskId: await idOf(d, 'C') });
    });
    const [entry] = await d.outbox();
    const revision = (await d.row()).base.revision;
    const blocked: OutboxEntry = {
      ...entry!,
      state: 'blocked',
      error: 'Focus changed on another device.',
      errorCode: 'FOCUS_CONFLICT',
      request: { ...entry!.action, accountId: d.userId, revision },
      protocol: 'incremental',
    };
    await offlineDb.outbox.put(blocked);
    return blocked;
  }

  it('is sent once more as it stands and acknowledged when the pass did not move', async () => {
    const d = await sharedPass();
    const blocked = await storedBlocked(d);
    await pushOutbox();
    await settle();
    expect(JSON.parse(d.posts()[0]!.body)).toEqual(blocked.request);
    expect(d.service.control.workspace(d.userId).wasApplied(blocked.id)).toBe(true);
    // The step queued behind it was marked with it and went out as its effect: none for a pick.
    expect(d.posts()).toHaveLength(1);
    await expectInStep(d);
  });

  it('refused again, keeps its batch: one recovery, one notice', async () => {
    const d = await sharedPass();
    const blocked = await storedBlocked(d);
    d.service.control.applyAsOtherDevice(d.userId, { kind: 'skip', taskId: await idOf(d, 'B') });
    // What the run marked before the service refused the step again (a read queued ahead of
    // the push's own write).
    let marked: Promise<OutboxEntry[]> | undefined;
    d.afterReply = (request, status) => {
      if (request.method === 'POST' && status === 409) marked = d.outbox();
    };
    await pushOutbox();
    await settle();
    expect(sentKinds(d)).toEqual(['POST 409 dot', 'GET 200 /api/workspace/changes']);
    expect(JSON.parse(d.posts()[0]!.body)).toEqual(blocked.request);
    const before = await marked!;
    expect(before.map((entry) => [entry.state, entry.focusRecovery?.rejected ?? false])).toEqual([
      ['sending', false],
      ['pending', false],
    ]);
    const batch = before[0]!.focusRecovery!.batch;
    expect(before[1]!.focusRecovery?.batch).toBe(batch);
    // Both picks had no effect; the one notice names the batch of the first marking.
    expect(await d.outbox()).toEqual([]);
    expect((await d.row()).focusRecoveryNotice?.id).toBe(batch);
    await expectInStep(d);
  });
});

// ---------------------------------------------------------------------------------------------
// The rules, on hand-made documents.

const AT = '2026-03-02T09:00:00.000Z';

function task(id: string, extra: Partial<Task> = {}): Task {
  return {
    id,
    title: id,
    completed: false,
    createdAt: AT,
    firstWritten: AT,
    continuationOf: null,
    followUpOf: null,
    position: 0,
    attempts: [],
    ...extra,
  };
}

const attempt = (id: string, outcome: Attempt['outcome'], at = AT): Attempt => ({
  id,
  at,
  passId: 'p1',
  outcome,
  title: 'old',
});

const doc = (tasks: Task[]): WorkspaceDocument => ({ ...newWorkspaceDocument('UTC'), accountId: 'u1', tasks });
const crossList = (extra: Record<string, unknown> = {}) =>
  ({
    kind: 'cross-list',
    mutationId: 'm1',
    revision: 1,
    occurredAt: AT,
    taskId: 't1',
    completionId: 'c1',
    ...extra,
  }) as unknown as ServerAction;
const capture = (extra: Record<string, unknown>) =>
  ({ kind: 'capture', mutationId: 'm2', revision: 1, occurredAt: AT, tasks: [], ...extra }) as unknown as ServerAction;

describe('serverShowsEffect', () => {
  it.each([
    {
      name: 'the crossing itself',
      tasks: [task('t1', { completed: true, attempts: [attempt('c1', 'done')] })],
      shown: true,
    },
    {
      name: 'the crossing, continued since',
      tasks: [task('t1', { attempts: [attempt('c1', 'continued')] })],
      shown: true,
    },
    {
      name: 'the crossing at another time',
      tasks: [task('t1', { attempts: [attempt('c1', 'continued', '2026-03-01T00:00:00.000Z')] })],
      shown: false,
    },
    {
      name: 'the task crossed off by someone else',
      tasks: [task('t1', { completed: true, attempts: [attempt('x', 'done')] })],
      shown: true,
    },
    {
      name: 'only an earlier attempt of an open task',
      tasks: [task('t1', { attempts: [attempt('x', 'continued')] })],
      shown: false,
    },
    { name: 'the task open, never crossed', tasks: [task('t1')], shown: false },
    {
      name: 'another task crossed',
      tasks: [task('t1'), task('t2', { completed: true, attempts: [attempt('c1', 'done')] })],
      shown: false,
    },
    { name: 'the task deleted at the service', tasks: [task('t2')], shown: true },
  ])('a recovered crossing with $name: shown = $shown', ({ tasks, shown }) => {
    expect(serverShowsEffect(doc(tasks), crossList())).toBe(shown);
  });

  it('a crossing without a time is shown by its completion id alone', () => {
    const base = doc([task('t1', { attempts: [attempt('c1', 'continued', '2026-03-01T00:00:00.000Z')] })]);
    expect(serverShowsEffect(base, crossList({ occurredAt: undefined }))).toBe(true);
  });

  const follow = (id: string, origin?: string) => ({
    id,
    title: id,
    ...(origin ? { origin: { taskId: origin } } : {}),
  });
  it.each([
    {
      name: 'all tasks there with their origin',
      tasks: [task('f1', { origin: { taskId: 't1' } })],
      effect: { tasks: [follow('f1', 't1')] },
      shown: true,
    },
    {
      name: 'a task missing',
      tasks: [task('f1', { origin: { taskId: 't1' } })],
      effect: { tasks: [follow('f1', 't1'), follow('f2', 't1')] },
      shown: false,
    },
    {
      name: 'a task there with another origin',
      tasks: [task('f1', { origin: { taskId: 't9' } })],
      effect: { tasks: [follow('f1', 't1')] },
      shown: false,
    },
    { name: 'no origin on either side', tasks: [task('f1')], effect: { tasks: [follow('f1')] }, shown: true },
    { name: 'nothing left to add', tasks: [], effect: { tasks: [] }, shown: true },
    {
      name: 'a continuation the service made',
      tasks: [task('t1', { attempts: [attempt('a1', 'continued')] })],
      effect: { taskId: 't1', attemptId: 'a1', continueTitle: 'Next step' },
      shown: true,
    },
    {
      name: 'a continuation the service made, crossed off again since',
      tasks: [task('t1', { completed: true, attempts: [attempt('a1', 'continued'), attempt('a2', 'done')] })],
      effect: { taskId: 't1', attemptId: 'a1', continueTitle: 'Next step' },
      shown: true,
    },
    {
      name: 'a continuation of the last attempt, none named, crossed off again',
      tasks: [task('t1', { completed: true, attempts: [attempt('a0', 'continued'), attempt('a2', 'done')] })],
      effect: { taskId: 't1', continueTitle: 'Next step' },
      shown: false,
    },
    {
      name: 'a continuation still to make',
      tasks: [task('t1', { completed: true, attempts: [attempt('a1', 'done')] })],
      effect: { taskId: 't1', attemptId: 'a1', continueTitle: 'Next step' },
      shown: false,
    },
    {
      name: 'a continuation of the last attempt, none named',
      tasks: [task('t1', { attempts: [attempt('a0', 'continued')] })],
      effect: { taskId: 't1', continueTitle: 'Next step' },
      shown: true,
    },
    {
      name: 'the task deleted at the service',
      tasks: [task('t2')],
      effect: { taskId: 't1', attemptId: 'a1', continueTitle: 'Next step' },
      shown: true,
    },
    {
      name: 'the attempt missing at the service',
      tasks: [task('t1', { completed: true, attempts: [attempt('x', 'done')] })],
      effect: { taskId: 't1', attemptId: 'a1', continueTitle: 'Next step' },
      shown: true,
    },
    {
      name: 'the attempt there but the task open again',
      tasks: [task('t1', { attempts: [attempt('a1', 'done')] })],
      effect: { taskId: 't1', attemptId: 'a1', continueTitle: 'Next step' },
      shown: true,
    },
    {
      name: 'tasks there but the continuation not',
      tasks: [
        task('t1', { completed: true, attempts: [attempt('a1', 'done')] }),
        task('f1', { origin: { taskId: 't1' } }),
      ],
      effect: { taskId: 't1', attemptId: 'a1', continueTitle: 'Next step', tasks: [follow('f1', 't1')] },
      shown: false,
    },
  ])('a recovered capture with $name: shown = $shown', ({ tasks, effect, shown }) => {
    expect(serverShowsEffect(doc(tasks), capture(effect))).toBe(shown);
  });

  it('counts the tasks a reply brings, in either protocol', () => {
    const base = doc([task('t1')]);
    const crossed = task('t1', { completed: true, attempts: [attempt('c1', 'done')] });
    const changes: ChangesResponse = {
      accountId: 'u1',
      revision: 2,
      cursor: 'c',
      hasMore: false,
      weekScore: 0,
      previousWeekScore: 0,
      batches: [
        {
          revision: 2,
          changes: [
            { collection: 'tasks', key: 't9', value: null },
            { collection: 'tasks', key: 't1', value: crossed },
          ],
        },
      ],
    };
    expect(serverShowsEffect(base, crossList())).toBe(false);
    expect(serverShowsEffect(base, crossList(), changes)).toBe(true);
    expect(serverShowsEffect(base, crossList(), doc([crossed]))).toBe(true);
    expect(serverShowsEffect(base, crossList(), doc([task('t1')]))).toBe(false);
  });

  it('counts every other effect as shown', () => {
    expect(
      serverShowsEffect(doc([]), {
        kind: 'rename',
        mutationId: 'm',
        revision: 1,
        occurredAt: AT,
      } as unknown as ServerAction),
    ).toBe(true);
  });
});

describe('turning marked entries into their effects', () => {
  const U = 'u1';
  const ROW = 'account:u1';

  type Seeded = Omit<Partial<OutboxEntry>, 'action'> & { action: Record<string, unknown> };

  async function seed(baseTasks: Task[], entries: Seeded[]) {
    await resetDatabase();
    const base = { ...doc(baseTasks), revision: 3 };
    await seedAccountRow(U, base);
    let order = 0;
    for (const entry of entries) {
      order += 1;
      await offlineDb.outbox.put({
        id: `e${order}`,
        workspaceId: ROW,
        order,
        request: null,
        state: 'pending',
        error: null,
        ...entry,
        action: {
          ...{ mutationId: `m${order}`, revision: 3, occurredAt: AT, accountId: U },
          ...entry.action,
        } as unknown as ServerAction,
      });
    }
  }

  const next = () =>
    offlineDb.transaction('rw', offlineDb.workspaces, offlineDb.outbox, async () =>
      nextOutboxEntry((await offlineDb.workspaces.get(ROW))!),
    );
  const advance = (tasks: Array<{ id: string }>) => ({
    kind: 'advance',
    passId: 'p1',
    expectedPassVersion: 4,
    taskId: 't1',
    tasks: tasks.map((t) => ({ ...t, title: t.id, origin: { taskId: 't1' } })),
  });

  it('keeps only the follow-ups the service does not hold yet', async () => {
    await seed(
      [task('t1', { completed: true, attempts: [attempt('a1', 'done')] }), task('f1', { origin: { taskId: 't1' } })],
      [{ action: advance([{ id: 'f1' }, { id: 'f2' }]), focusRecovery: { batch: 'b1', rejected: true } }],
    );
    const entry = await next();
    expect(entry).toMatchObject({
      id: 'e1',
      recoveredEffect: true,
      state: 'pending',
      request: null,
      action: { kind: 'capture', accountId: U },
    });
    expect((entry!.action as { tasks: Array<{ id: string }> }).tasks.map((t) => t.id)).toEqual(['f2']);
    expect(entry!.action.mutationId).not.toBe('m1');
    expect(entry).not.toHaveProperty('focusRecovery');
    expect((await offlineDb.outbox.get('e1'))?.action).toEqual(entry!.action);
    expect((await offlineDb.workspaces.get(ROW))?.focusRecoveryNotice).toEqual({ id: 'b1', at: expect.any(String) });
  });

  it('deletes an entry whose effect the service shows, still tells the user, and goes on', async () => {
    await seed(
      [task('t1', { completed: true, attempts: [attempt('a1', 'done')] }), task('f1', { origin: { taskId: 't1' } })],
      [
        { action: advance([{ id: 'f1' }]), focusRecovery: { batch: 'b1', rejected: true } },
        { action: { kind: 'dot', passId: 'p1', expectedPassVersion: 5, taskId: 't2' }, focusRecovery: { batch: 'b1' } },
        { action: { kind: 'capture', tasks: [{ id: 'x1', title: 'Plain' }] } },
      ],
    );
    const entry = await next();
    expect(entry).toMatchObject({ id: 'e3', action: { kind: 'capture', mutationId: 'm3' } });
    expect(entry).not.toHaveProperty('recoveredEffect');
    expect((await offlineDb.outbox.toArray()).map((e) => e.id)).toEqual(['e3']);
    expect((await offlineDb.workspaces.get(ROW))?.focusRecoveryNotice?.id).toBe('b1');
  });

  it.each([
    { name: 'blocked', entry: { state: 'blocked' as const, focusRecovery: { batch: 'b1' } } },
    {
      name: 'frozen and not refused',
      entry: { state: 'sending' as const, request: { frozen: true }, focusRecovery: { batch: 'b1' } },
    },
    { name: 'not marked', entry: {} },
  ])('hands over an entry that is $name as it stands', async ({ entry }) => {
    await seed(
      [task('t1')],
      [{ action: { kind: 'cross', passId: 'p1', expectedPassVersion: 4, taskId: 't1', completionId: 'c1' }, ...entry }],
    );
    const before = await offlineDb.outbox.get('e1');
    expect(await next()).toEqual(before);
    expect((await offlineDb.workspaces.get(ROW))?.focusRecoveryNotice).toBeUndefined();
  });

  it('marking starts at the refused entry and leaves plain entries alone', async () => {
    await seed(
      [task('t1'), task('t2')],
      [
        { action: { kind: 'capture', tasks: [{ id: 'x0', title: 'Before' }] } },
        {
          action: { kind: 'cross', passId: 'p1', expectedPassVersion: 4, taskId: 't1', completionId: 'c1' },
          state: 'sending',
          request: {},
        },
        { action: { kind: 'capture', tasks: [{ id: 'x1', title: 'Plain' }] } },
        { action: { kind: 'cross', passId: 'p1', expectedPassVersion: 5, taskId: 't2', completionId: 'c2' } },
      ],
    );
    await offlineDb.transaction('rw', offlineDb.workspaces, offlineDb.outbox, async () =>
      markFocusRecovery((await offlineDb.workspaces.get(ROW))!, 'e2'),
    );
    const marks = (await offlineDb.outbox.toArray()).map((e) => e.focusRecovery);
    expect(marks[0]).toBeUndefined();
    expect(marks[1]).toEqual({ batch: expect.any(String), rejected: true });
    expect(marks[2]).toBeUndefined();
    expect(marks[3]).toEqual({ batch: marks[1]!.batch });
    // The device shows both crossings through their effects, though the pass is gone.
    const row = (await offlineDb.workspaces.get(ROW))!;
    expect(row.local.tasks.filter((t) => t.completed).map((t) => t.id)).toEqual(['t1', 't2']);
    expect(records(row.base).tasks.every((t) => !t.completed)).toBe(true);
  });
});
