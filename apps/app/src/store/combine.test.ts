// The guest combine on the device database: what moves, what is rewritten, what is dropped, and
// when it must not happen at all. The upload itself is covered with the service by the session
// check's tests and the scenarios with the service here.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Pass, PlanningItem, Task, WorkspaceDocument } from '@/domain';
import { focusedTaskId, hasStartingPoint, newWorkspaceDocument, passElapsedSeconds } from '@/domain';
import {
  combineAndPush,
  combineGuestWorkspace,
  declineCombine,
  dismissCombineLeftOut,
  hasWorkspaceContent,
} from './combine';
import { offlineDb } from './db';
import { runAction } from './pipeline';
import { ensureLocalRows, outboxOf } from './rows';
import { checkSession } from './sessionCheck';
import { nextSessionGeneration, sessionGeneration } from './session';
import { prepareSignIn } from './signOut';
import { resetSyncState, sync } from './syncState';
import { accountDocument, resetDatabase, seedAccountRow } from './testing/fixtures';
import { accountRowId, sessionDevice, settle, titles, type SessionDevice } from './sessionCheck.testkit';
import type { OutboxEntry, ServerAction } from './types';

const USER = 'u1';
const ACCOUNT = accountRowId(USER);
const uuid = () => crypto.randomUUID();

function planningItem(fields: Partial<PlanningItem>): PlanningItem {
  return {
    id: uuid(),
    kind: 'goal',
    title: 'Goal',
    status: 'active',
    version: 0,
    createdAt: '2026-01-01T00:00:00.000Z',
    position: 0,
    current: 0,
    target: null,
    startDate: null,
    targetDate: null,
    parentId: null,
    releasedAt: null,
    releasedWeek: null,
    ...fields,
  };
}

function task(id: string, title: string): Task {
  const at = '2026-01-01T00:00:00.000Z';
  return {
    id,
    title,
    completed: false,
    createdAt: at,
    firstWritten: at,
    continuationOf: null,
    followUpOf: null,
    position: 1,
    attempts: [],
  };
}

interface GuestWork {
  goalId: string;
  milestoneId: string;
  actionTaskId: string;
}

/** Guest work of every kind the combine treats differently. */
async function guestWork(): Promise<GuestWork> {
  const goal = planningItem({ title: 'Run a marathon' });
  const milestone = planningItem({ kind: 'milestone', title: 'Run 10 km', parentId: goal.id });
  const action = planningItem({
    kind: 'action',
    title: 'Buy shoes',
    parentId: milestone.id,
    weekDate: '2030-01-07',
    taskId: uuid(),
  });
  await runAction('guest', {
    kind: 'setup',
    timezone: 'UTC',
    titles: ['Guest task'],
    goal: 'Quarter goal',
    month: 'Month goal',
  });
  await runAction('guest', { kind: 'planning-save', planningItem: goal });
  await runAction('guest', { kind: 'planning-save', planningItem: milestone });
  await runAction('guest', { kind: 'planning-save', planningItem: action });
  await runAction('guest', {
    kind: 'horizon',
    horizon: { period: 'quarter', key: '2031-Q1', title: 'Later goal', target: null, current: 0 },
  });
  await runAction('guest', { kind: 'settings', choosingQuestion: 'Now?' });
  await runAction('guest', { kind: 'capture', titles: ['Captured later'] });
  return { goalId: goal.id, milestoneId: milestone.id, actionTaskId: action.taskId! };
}

async function accountWith(doc: WorkspaceDocument, queued: number[] = []): Promise<void> {
  await seedAccountRow(USER, doc);
  for (const order of queued) {
    const action = {
      kind: 'capture',
      mutationId: `earlier-${order}`,
      revision: 7,
      occurredAt: '2026-01-01T00:00:00.000Z',
      tasks: [{ id: uuid(), title: `Earlier ${order}` }],
    };
    await offlineDb.outbox.put({
      id: `earlier-${order}`,
      workspaceId: ACCOUNT,
      order,
      action: action as unknown as ServerAction,
      request: null,
      state: 'pending',
      error: null,
    });
  }
}

const kinds = (entries: OutboxEntry[]) => entries.map((entry) => entry.action.kind);
const savedItem = (entry: OutboxEntry) => (entry.action as unknown as { planningItem: PlanningItem }).planningItem;

describe('hasWorkspaceContent', () => {
  const base = () => newWorkspaceDocument('UTC');
  const schedule = (state: string, heldTask: Task | null) =>
    ({
      id: 's',
      arrivalPosition: 'end',
      title: 'S',
      rule: { kind: 'once' },
      nextDate: '2030-01-01',
      version: 1,
      occurrence: 0,
      state,
      heldTask,
      currentTaskId: null,
    }) as never;
  const action = (fields: Partial<PlanningItem>) =>
    planningItem({ kind: 'action', parentId: 'm', weekDate: '2030-01-07', taskId: uuid(), ...fields });

  it.each([
    { name: 'an empty document', doc: base(), content: false },
    { name: 'a task', doc: { ...base(), tasks: [task('t', 'T')] }, content: true },
    { name: 'an active schedule', doc: { ...base(), schedules: [schedule('active', null)] }, content: true },
    {
      name: 'a paused schedule holding a task',
      doc: { ...base(), schedules: [schedule('paused', task('t', 'T'))] },
      content: true,
    },
    { name: 'a paused empty schedule', doc: { ...base(), schedules: [schedule('paused', null)] }, content: false },
    { name: 'a planned action', doc: { ...base(), planning: [action({})] }, content: true },
    { name: 'a deleted planned action', doc: { ...base(), planning: [action({ status: 'deleted' })] }, content: false },
    {
      name: 'a released planned action',
      doc: { ...base(), planning: [action({ releasedAt: '2030-01-07T00:00:00Z' })] },
      content: false,
    },
    { name: 'only a goal', doc: { ...base(), planning: [planningItem({})] }, content: false },
  ])('$name → $content', ({ doc, content }) => {
    expect(hasWorkspaceContent(doc)).toBe(content);
  });
});

describe('combineGuestWorkspace', () => {
  beforeEach(async () => {
    await resetDatabase();
    resetSyncState();
    await ensureLocalRows();
  });

  it('moves the guest queue behind the account’s, with goals as new items and horizon steps left out', async () => {
    const work = await guestWork();
    const guestBefore = (await offlineDb.workspaces.get('guest'))!;
    await accountWith(accountDocument(USER, { configured: true, tasks: [task(uuid(), 'Account task')] }), [3, 4]);

    expect(await combineGuestWorkspace()).toBe(true);

    const queue = await outboxOf(ACCOUNT);
    expect(queue.map((entry) => entry.order)).toEqual(queue.map((_, index) => index + 3));
    const moved = queue.slice(2);
    // Setup first, then the new goals and milestones, then the rest in their order; the
    // goal and milestone saves, the horizon step and (the account being set up) settings are gone.
    expect(kinds(moved)).toEqual([
      'setup',
      'planning-save',
      'planning-save',
      'planning-save',
      'planning-save',
      'planning-save',
      'planning-save',
      'capture',
    ]);
    for (const entry of moved) {
      expect(entry).toMatchObject({ workspaceId: ACCOUNT, state: 'pending', request: null, error: null });
      expect(entry.action.accountId).toBe(USER);
    }
    const setup = moved[0]!.action as unknown as Record<string, unknown>;
    expect(setup.merge).toBe(true);
    expect(setup).not.toHaveProperty('goal');
    expect(setup).not.toHaveProperty('month');

    const created = moved.slice(1, 6).map(savedItem);
    expect(created.map((item) => item.kind)).toEqual(['goal', 'goal', 'goal', 'milestone', 'milestone']);
    expect(created.map((item) => item.title).sort()).toEqual([
      'Later goal',
      'Month goal',
      'Quarter goal',
      'Run 10 km',
      'Run a marathon',
    ]);
    const guestIds = new Set([work.goalId, work.milestoneId, 'legacy:quarter:2031-Q1']);
    const byTitle = new Map(created.map((item) => [item.title, item]));
    for (const item of created) {
      expect(item.id).toMatch(/^[0-9a-f-]{36}$/);
      expect(guestIds.has(item.id)).toBe(false);
      expect(item.version).toBe(0);
    }
    expect(byTitle.get('Run 10 km')!.parentId).toBe(byTitle.get('Run a marathon')!.id);
    expect(byTitle.get('Run a marathon')!.parentId).toBeNull();
    const plannedAction = savedItem(moved[6]!);
    expect(plannedAction).toMatchObject({ kind: 'action', title: 'Buy shoes', taskId: work.actionTaskId });
    expect(plannedAction.parentId).toBe(byTitle.get('Run 10 km')!.id);

    const account = (await offlineDb.workspaces.get(ACCOUNT))!;
    expect(titles(account.local)).toEqual(
      expect.arrayContaining(['Account task', 'Earlier 3', 'Earlier 4', 'Guest task', 'Captured later']),
    );
    expect(account.local.choosingQuestion).toBeUndefined();
    expect((account.local.planning ?? []).map((item) => item.title)).toEqual(
      expect.arrayContaining(['Run a marathon', 'Buy shoes', 'Later goal']),
    );

    const guest = (await offlineDb.workspaces.get('guest'))!;
    expect(guest.local.configured).toBe(false);
    expect(guest.local.tasks).toEqual([]);
    expect(await outboxOf('guest')).toEqual([]);
    const copy = (await offlineDb.workspaces.get(account.transferFrom!))!;
    expect(copy.id).toMatch(/^import-source:[0-9a-f-]{36}$/);
    expect(copy).toMatchObject({ locked: true, archived: false, transferFrom: ACCOUNT, accountId: null });
    expect(copy.local).toEqual(guestBefore.local);
  });

  it.each([
    { name: 'an account not set up yet takes the guest’s settings', configured: false, question: 'Now?' },
    { name: 'a set-up account keeps its own', configured: true, question: undefined },
  ])('$name', async ({ configured, question }) => {
    await runAction('guest', { kind: 'setup', timezone: 'UTC', titles: ['Guest task'] });
    await runAction('guest', { kind: 'settings', choosingQuestion: 'Now?' });
    await accountWith(accountDocument(USER, { configured }));
    await combineGuestWorkspace();
    expect(kinds(await outboxOf(ACCOUNT))).toEqual(configured ? ['setup'] : ['setup', 'settings']);
    expect((await offlineDb.workspaces.get(ACCOUNT))!.local.choosingQuestion).toBe(question);
    expect(await offlineDb.outbox.count()).toBe(configured ? 1 : 2);
  });

  it('an untouched guest workspace combines nothing', async () => {
    await accountWith(accountDocument(USER));
    expect(await combineGuestWorkspace()).toBe(false);
    expect((await offlineDb.workspaces.toArray()).map((row) => row.id).sort()).toEqual([ACCOUNT, 'guest']);
  });

  it('leaves out a guest action the account refuses, combines the rest and records how many were left out', async () => {
    const work = await guestWork();
    await accountWith(accountDocument(USER, { configured: true, tasks: [task(work.actionTaskId, 'Same identity')] }));
    expect(await combineGuestWorkspace()).toBe(true);

    // The planned action whose task already exists in the account is the one left out.
    const queued = await outboxOf(ACCOUNT);
    expect(queued.map((entry) => savedItem(entry)?.kind ?? entry.action.kind)).toEqual([
      'setup',
      'goal',
      'goal',
      'goal',
      'milestone',
      'milestone',
      'capture',
    ]);
    expect(await outboxOf('guest')).toEqual([]);
    expect(titles((await offlineDb.workspaces.get(ACCOUNT))!.local)).toEqual([
      'Same identity',
      'Guest task',
      'Captured later',
    ]);
    expect((await offlineDb.settings.get('session'))!.combineLeftOut).toBe(1);
    // The guest's own copy, with the left-out step's effect, is kept until the upload ends.
    const copies = (await offlineDb.workspaces.toArray()).filter((row) => row.id.startsWith('import-source:'));
    expect(copies.map((row) => [row.locked, row.archived, row.transferFrom])).toEqual([[true, false, ACCOUNT]]);

    await dismissCombineLeftOut();
    expect((await offlineDb.settings.get('session'))!.combineLeftOut).toBeUndefined();
  });

  it('a combine where every action replays records nothing left out', async () => {
    await guestWork();
    await accountWith(accountDocument(USER));
    expect(await combineGuestWorkspace()).toBe(true);
    expect((await offlineDb.settings.get('session'))!.combineLeftOut).toBeUndefined();
  });

  const refusals: { name: string; change: () => Promise<unknown> }[] = [
    { name: 'the guest row is locked', change: () => offlineDb.workspaces.update('guest', { locked: true }) },
    { name: 'the guest row is archived', change: () => offlineDb.workspaces.update('guest', { archived: true }) },
    { name: 'the account row is locked', change: () => offlineDb.workspaces.update(ACCOUNT, { locked: true }) },
    {
      name: 'the account row is still uploading an import',
      change: () => offlineDb.workspaces.update(ACCOUNT, { transferFrom: 'import-source:x' }),
    },
    { name: 'the guest row is shown', change: () => offlineDb.settings.update('session', { active: 'guest' }) },
    {
      name: 'the shown account is not the user’s',
      change: () => offlineDb.settings.update('session', { user: { id: 'u2' } }),
    },
    { name: 'the user signed out', change: () => offlineDb.settings.update('session', { signedOut: true }) },
    {
      name: 'a deletion is pending',
      change: () =>
        offlineDb.settings.update('session', { deletion: { accountId: USER, receipt: 'r', status: 'pending' } }),
    },
  ];

  it.each(refusals)('does nothing when $name', async ({ change }) => {
    await runAction('guest', { kind: 'setup', timezone: 'UTC', titles: ['Guest task'] });
    await accountWith(accountDocument(USER));
    await change();
    const before = await offlineDb.outbox.toArray();
    expect(await combineGuestWorkspace()).toBe(false);
    expect(await offlineDb.outbox.toArray()).toEqual(before);
    expect(titles((await offlineDb.workspaces.get('guest'))!.local)).toEqual(['Guest task']);
  });

  const automatic: {
    name: string;
    combines: boolean;
    arrange: (remote: WorkspaceDocument) => Promise<unknown> | void;
  }[] = [
    { name: 'only the guest has content', combines: true, arrange: () => undefined },
    { name: 'the user chose to keep them separate', combines: false, arrange: () => declineCombine() },
    {
      name: 'the service’s copy has tasks',
      combines: false,
      arrange: (remote) => void remote.tasks.push(task(uuid(), 'Remote')),
    },
    {
      name: 'the account’s local copy has tasks',
      combines: false,
      arrange: () =>
        offlineDb.workspaces.update(ACCOUNT, { local: accountDocument(USER, { tasks: [task(uuid(), 'Local')] }) }),
    },
    { name: 'a sign-out overtook the check', combines: false, arrange: () => void nextSessionGeneration() },
    { name: 'another account is synced', combines: false, arrange: () => void (sync.syncAccountId = 'u2') },
  ];

  it.each(automatic)('automatically: combines = $combines when $name', async ({ combines, arrange }) => {
    await runAction('guest', { kind: 'setup', timezone: 'UTC', titles: ['Guest task'] });
    await accountWith(accountDocument(USER));
    sync.syncAccountId = USER;
    const remote = accountDocument(USER);
    const generation = sessionGeneration();
    await arrange(remote);
    expect(await combineGuestWorkspace({ account: USER, generation, remote })).toBe(combines);
    expect(kinds(await outboxOf(ACCOUNT))).toEqual(combines ? ['setup'] : []);
  });

  it('“Keep separate” records the user once, and does nothing without one', async () => {
    await declineCombine();
    expect((await offlineDb.settings.get('session'))!.declined).toEqual([]);
    await accountWith(accountDocument(USER));
    await declineCombine();
    await declineCombine();
    expect((await offlineDb.settings.get('session'))!.declined).toEqual([USER]);
  });
});

describe('combineAndPush with the service', () => {
  let device: SessionDevice | undefined;
  afterEach(() => {
    device?.stop();
    device = undefined;
    resetSyncState();
  });

  it('both sides had tasks: the user’s Combine uploads the guest work and archives the copy', async () => {
    const d = (device = await sessionDevice());
    await runAction('guest', { kind: 'setup', timezone: 'UTC', titles: ['Guest task'], goal: 'Guest goal' });
    const ana = d.createUser('Ana');
    d.service.control.applyAsOtherDevice(ana, { kind: 'setup', timezone: 'UTC', titles: ['Account task'] });
    await prepareSignIn();
    d.openSession(ana);
    await checkSession();
    await settle();
    expect(titles(d.server(ana))).toEqual(['Account task']);

    await combineAndPush();
    await settle();
    const server = d.server(ana);
    expect(titles(server)).toEqual(['Account task', 'Guest task']);
    // The guest's quarter goal arrives as a planning item, not as a horizon.
    expect(server.horizons).toEqual([]);
    expect((server.planning ?? []).map((item) => [item.kind, item.title])).toEqual([['goal', 'Guest goal']]);
    const account = (await d.row(accountRowId(ana)))!;
    expect(account.transferFrom).toBeUndefined();
    expect(await d.outbox(account.id)).toEqual([]);
    const copies = (await offlineDb.workspaces.toArray()).filter((row) => row.id.startsWith('import-source:'));
    expect(copies.map((row) => [row.archived, row.transferFrom])).toEqual([[true, undefined]]);
  });
});

/**
 * A guest pass under way at 09:07:55 after 6:55 of focus: 5 minutes from the focus at 09:00, a
 * minute's pause, and the timer running again since 09:06. With `cross`, the focused task was
 * crossed off at 09:07.
 */
async function guestInPass(cross = false): Promise<Pass> {
  vi.setSystemTime('2026-03-02T09:00:00.000Z');
  await runAction('guest', { kind: 'setup', timezone: 'UTC', titles: ['Write the report', 'Call Ben'] });
  const started = (await runAction('guest', { kind: 'start' })).pass!;
  // Passing over the second candidate ends the scan: the pass is in focus on the first.
  const focusing = (await runAction('guest', { kind: 'skip', taskId: started.candidates[started.cursor]! })).pass!;
  const taskId = focusedTaskId(focusing)!;
  vi.setSystemTime('2026-03-02T09:05:00.000Z');
  await runAction('guest', { kind: 'pause', taskId });
  vi.setSystemTime('2026-03-02T09:06:00.000Z');
  let doc = await runAction('guest', { kind: 'resume', taskId });
  vi.setSystemTime('2026-03-02T09:07:00.000Z');
  if (cross) doc = await runAction('guest', { kind: 'cross', taskId });
  vi.setSystemTime('2026-03-02T09:07:55.000Z');
  expect(doc.pass!.phase).toBe(cross ? 'crossed' : 'focus');
  return doc.pass!;
}

const nowIso = () => new Date().toISOString();
const historyOf = (doc: WorkspaceDocument) => doc.passHistory.map((entry) => [entry.id, entry.finishedAt]);

describe('a guest pass under way when the guest’s work is combined', () => {
  let device: SessionDevice | undefined;
  beforeEach(async () => {
    // Immediates stay real: the in-memory database and service answer on them.
    vi.useFakeTimers({ toFake: ['Date'] });
    await resetDatabase();
    resetSyncState();
    await ensureLocalRows();
  });
  afterEach(() => {
    device?.stop();
    device = undefined;
    resetSyncState();
    vi.useRealTimers();
  });

  it.each([
    { name: 'whose passes stay on the device', options: {} },
    { name: 'whose new passes are shared', options: { focusSyncVersion: 1 } },
  ])('signing in carries it into an empty account $name, with its time, to be worked on there', async ({ options }) => {
    const d = (device = await sessionDevice(options));
    const guestPass = await guestInPass();
    expect(passElapsedSeconds(guestPass, nowIso())).toBe(415);

    const ana = d.createUser('Ana');
    await prepareSignIn();
    d.openSession(ana);
    await checkSession();
    await settle();

    const account = (await d.row(accountRowId(ana)))!;
    expect((await d.record()).active).toBe(account.id);
    expect(await d.outbox(account.id)).toEqual([]);
    expect(account.local.pass).toEqual(guestPass);
    expect(passElapsedSeconds(account.local.pass, nowIso())).toBe(415);
    vi.setSystemTime('2026-03-02T09:08:00.000Z');
    expect(passElapsedSeconds(account.local.pass, nowIso())).toBe(420);
    // The service holds the pass's start; it ends when the pass does.
    expect(titles(d.server(ana))).toEqual(['Write the report', 'Call Ben']);
    expect(historyOf(d.server(ana))).toEqual([[guestPass.id, null]]);
    expect((await d.row('guest'))!.local.pass).toBeNull();

    // Crossed off with more to do, the task counts as worked on in the account.
    const taskId = focusedTaskId(account.local.pass)!;
    await runAction(account.id, { kind: 'cross', taskId });
    await runAction(account.id, { kind: 'advance', taskId, continueTitle: 'Write the report, part two' });
    await settle();
    expect(await d.outbox(account.id)).toEqual([]);
    expect(d.server(ana).tasks.map((task) => [task.title, task.attempts.map((attempt) => attempt.outcome)])).toEqual([
      ['Call Ben', []],
      ['Write the report, part two', ['continued']],
    ]);
  });

  it.each([
    { name: 'an account without a pass of its own goes on with the guest’s', accountPass: false },
    { name: 'an account with its own pass under way keeps it', accountPass: true },
  ])('$name; the guest’s crossing arrives either way', async ({ accountPass }) => {
    const guestPass = await guestInPass(true);
    const crossed = guestPass.crossedTaskId!;
    await accountWith(accountDocument(USER, { configured: true, tasks: [task(uuid(), 'Account task')] }));
    const accountOwn = accountPass ? (await runAction(ACCOUNT, { kind: 'start' })).pass! : null;
    vi.setSystemTime('2026-03-02T09:10:00.000Z');

    expect(await combineGuestWorkspace()).toBe(true);

    const account = (await offlineDb.workspaces.get(ACCOUNT))!;
    const reportTask = account.local.tasks.find((candidate) => candidate.id === crossed)!;
    expect(reportTask.attempts.map((attempt) => [attempt.outcome, attempt.at])).toEqual([
      ['done', '2026-03-02T09:07:00.000Z'],
    ]);
    const queue = await outboxOf(ACCOUNT);
    if (accountOwn) {
      expect(account.local.pass).toEqual(accountOwn);
      // The guest's pass ended with the combine: it is told so, as a cancel would.
      expect(historyOf(account.local)).toEqual([
        [accountOwn.id, null],
        [guestPass.id, '2026-03-02T09:10:00.000Z'],
      ]);
      const ended = queue.at(-1)!.action as unknown as { kind: string; passHistory: { id: string } };
      expect([ended.kind, ended.passHistory.id]).toEqual(['record-pass', guestPass.id]);
    } else {
      expect(account.local.pass).toEqual(guestPass);
      expect(historyOf(account.local)).toEqual([[guestPass.id, null]]);
      expect(kinds(queue)).toEqual(['setup', 'record-pass', 'cross-list']);
    }
  });

  it('a pass still choosing its first pick keeps the starting point it was shown with', async () => {
    await runAction('guest', { kind: 'setup', timezone: 'UTC', titles: ['Write the report', 'Call Ben'] });
    const started = (await runAction('guest', { kind: 'start' })).pass!;
    expect(hasStartingPoint((await offlineDb.workspaces.get('guest'))!)).toBe(true);
    await accountWith(accountDocument(USER));
    expect(await combineGuestWorkspace()).toBe(true);
    const account = (await offlineDb.workspaces.get(ACCOUNT))!;
    expect(account.local.pass?.id).toBe(started.id);
    expect(hasStartingPoint(account)).toBe(true);
  });
});
