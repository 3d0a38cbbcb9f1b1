import { beforeEach, describe, expect, it } from 'vitest';
import type { CaptureRequest } from '../../desktop-contracts';
import { localDate } from '../../domain';
import { activeWorkspaceRow, getSession, offlineDb, runAction, type WorkspaceRow } from '../../store';
import { accountDocument, resetDatabase, seedAccountRow } from '../../store/testing/fixtures';
import { CAPTURE_FAILED, WORKSPACE_CHANGED, applyCapture, captureContextOf } from './capture';

const ROW = 'account:u1';
let ids = 0;
const deps = {
  activeRow: activeWorkspaceRow,
  run: runAction,
  newId: () => `00000000-0000-4000-8000-${String(++ids).padStart(12, '0')}`,
};

async function configuredAccount(name?: string) {
  await seedAccountRow('u1', accountDocument('u1'));
  await runAction(ROW, { kind: 'setup', timezone: 'UTC', titles: ['Write report'] });
  if (name !== undefined) await offlineDb.settings.update('session', { user: { id: 'u1', name } });
}

const local = async () => (await offlineDb.workspaces.get(ROW))!.local;

beforeEach(resetDatabase);

describe('applyCapture', () => {
  it('adds plain lines as tasks and scheduled lines as schedules, answering with the id alone', async () => {
    await configuredAccount();
    const later = localDate(Date.now() + 2 * 86_400_000, 'UTC');
    const request: CaptureRequest = {
      id: 'r1',
      workspaceId: ROW,
      entries: [{ title: 'Call mum', rule: { frequency: 'once', interval: 1, firstDate: later } }, { title: 'Milk' }],
    };
    expect(await applyCapture(request, deps)).toEqual({ id: 'r1' });
    const doc = await local();
    expect(doc.tasks.map((t) => t.title)).toEqual(['Write report', 'Milk']);
    expect((doc.schedules ?? []).map((s) => [s.title, s.nextDate])).toEqual([['Call mum', later]]);
  });

  it('adds one task with its note', async () => {
    await configuredAccount();
    expect(
      await applyCapture({ id: 'r2', workspaceId: ROW, title: 'Call bank', note: 'Ask about fees' }, deps),
    ).toEqual({ id: 'r2' });
    expect((await local()).tasks.at(-1)).toMatchObject({ title: 'Call bank', note: 'Ask about fees' });
  });

  it.each<[string, () => Promise<void>, string]>([
    ['another workspace is open', configuredAccount, 'guest'],
    ['the workspace is not configured', () => seedAccountRow('u1', accountDocument('u1')).then(() => {}), ROW],
    ['no workspace is open', async () => {}, ROW],
  ])('refuses when %s and changes nothing', async (_case, seed, workspaceId) => {
    await seed();
    const before = await offlineDb.workspaces.toArray();
    expect(await applyCapture({ id: 'r3', workspaceId, entries: [{ title: 'Milk' }] }, deps)).toEqual({
      id: 'r3',
      error: WORKSPACE_CHANGED,
    });
    expect(await offlineDb.workspaces.toArray()).toEqual(before);
  });

  it('answers a failing save with its message, or its own sentence for a failure that is no error', async () => {
    await configuredAccount();
    const title = 'x'.repeat(501);
    const refused = await applyCapture({ id: 'r4', workspaceId: ROW, entries: [{ title }] }, deps);
    expect(refused.id).toBe('r4');
    expect(refused.error).toMatch(/500/);
    const odd = await applyCapture(
      { id: 'r5', workspaceId: ROW, title: 'Milk' },
      { ...deps, run: () => Promise.reject('no') },
    );
    expect(odd).toEqual({ id: 'r5', error: CAPTURE_FAILED });
    const lost = await applyCapture(
      { id: 'r6', workspaceId: ROW, title: 'Milk' },
      { ...deps, activeRow: () => Promise.reject(new Error('Database closed')) },
    );
    expect(lost).toEqual({ id: 'r6', error: 'Database closed' });
  });
});

describe('captureContextOf', () => {
  const row = (accountId: string | null, configured = true): WorkspaceRow => {
    const doc = accountDocument(accountId ?? '', { configured, timezone: 'Europe/Berlin' });
    return { id: accountId ? `account:${accountId}` : 'guest', accountId, base: doc, local: doc, locked: false };
  };

  it.each<[string, WorkspaceRow | undefined, string | null | undefined, object | null]>([
    ['no active row', undefined, 'Ada', null],
    [
      'the guest workspace',
      row(null, false),
      'Ada',
      { workspaceId: 'guest', name: 'On this device', configured: false, timezone: 'Europe/Berlin' },
    ],
    [
      'an account with a name',
      row('u1'),
      'Ada',
      { workspaceId: 'account:u1', name: 'Ada', configured: true, timezone: 'Europe/Berlin' },
    ],
    [
      'an account with an empty name',
      row('u1'),
      '',
      { workspaceId: 'account:u1', name: 'Your account', configured: true, timezone: 'Europe/Berlin' },
    ],
    [
      'an account without a name',
      row('u1'),
      undefined,
      { workspaceId: 'account:u1', name: 'Your account', configured: true, timezone: 'Europe/Berlin' },
    ],
  ])('names %s', async (_case, active, name, expected) => {
    await seedAccountRow('u1', accountDocument('u1'));
    await offlineDb.settings.update('session', { user: { id: 'u1', name } });
    expect(captureContextOf(active, await getSession())).toEqual(expected);
  });
});
