import { describe, expect, it } from 'vitest';
import { newWorkspaceDocument } from '@/domain';
import { task } from '@/domain/reducer.testkit';
import { defaultSession, type OutboxEntry, type SessionRecord, type WorkspaceRow } from '@/store';
import {
  accountLabel,
  blockedEntry,
  conflictTitles,
  guestSummaryOf,
  offersCombine,
  syncStatus,
  type ShellQuery,
} from './status';

function row(extra: Partial<WorkspaceRow> = {}): WorkspaceRow {
  const doc = newWorkspaceDocument('UTC');
  return { id: 'account:u1', accountId: 'u1', base: doc, local: doc, locked: false, ...extra };
}

function entry(id: string, extra: Partial<OutboxEntry> = {}): OutboxEntry {
  return {
    id,
    workspaceId: 'account:u1',
    order: 1,
    action: { kind: 'rename', mutationId: id, revision: 1, occurredAt: '2026-03-02T10:00:00.000Z' } as never,
    request: null,
    state: 'pending',
    error: null,
    ...extra,
  };
}

const session = (extra: Partial<SessionRecord> = {}): SessionRecord => ({
  ...defaultSession(),
  active: 'account:u1',
  user: { id: 'u1', name: 'Ada' },
  ...extra,
});

type QueryCase = Partial<Omit<ShellQuery, 'guest'>> & { entries?: OutboxEntry[]; guest?: WorkspaceRow };

/** The shell's answer for a queue of `entries` (its length and its first blocked change). */
const query = ({ entries = [], guest, ...extra }: QueryCase = {}): ShellQuery => {
  const q: ShellQuery = { s: session(), row: row(), pending: entries.length > 0, ...extra };
  const blocked = blockedEntry(entries);
  if (blocked) q.blocked = blocked;
  if (guest) q.guest = guestSummaryOf(guest);
  return q;
};

describe('sync status', () => {
  const blocked = entry('b', { state: 'blocked', error: 'Refused' });
  it.each<[string, ShellQuery, string, string]>([
    ['a blocked change', query({ entries: [blocked] }), 'Needs attention', 'warning'],
    [
      'an expired session',
      query({ s: session({ needsSignin: true }), entries: [entry('p')] }),
      'Sign in to sync',
      'cloud-off',
    ],
    [
      'uploads failing',
      query({ row: row({ uploadError: 'x' }), entries: [entry('p')] }),
      'Sync failed · Uploads pending',
      'cloud-off',
    ],
    ['uploads waiting', query({ entries: [entry('p')] }), 'Saved on this device · Sync pending', 'cloud-upload'],
    [
      'a failed refresh',
      query({ row: row({ refreshError: 'x', lastSuccessfulSyncAt: '2026-03-02T10:00:00.000Z' }) }),
      'Sync failed · Saved on this device',
      'cloud-off',
    ],
    [
      'a failed upload with nothing queued',
      query({ row: row({ uploadError: 'x' }) }),
      'Sync failed · Saved on this device',
      'cloud-off',
    ],
    ['a past sync', query({ row: row({ lastSuccessfulSyncAt: '2026-03-02T10:00:00.000Z' }) }), 'Synced', 'cloud-check'],
    ['no sync yet', query(), 'Checking sync', 'cloud-upload'],
    [
      'the guest workspace',
      query({
        s: session({ user: null, active: 'guest' }),
        row: row({ id: 'guest', accountId: null }),
        entries: [entry('p')],
      }),
      'Saved on this device',
      'monitor',
    ],
    [
      'a guest with an expired flag',
      query({ s: session({ needsSignin: true }), row: row({ id: 'guest', accountId: null }) }),
      'Saved on this device',
      'monitor',
    ],
  ])('%s', (_, q, label, icon) => {
    expect(syncStatus(q)).toEqual({ label, icon });
  });
});

describe('blocked entry', () => {
  const sharedStep = { kind: 'cross', mutationId: 'c', expectedPassVersion: 3 } as never;
  it.each<[string, OutboxEntry[], string | undefined]>([
    ['none blocked', [entry('a'), entry('b', { state: 'sending' })], undefined],
    ['the first blocked', [entry('a'), entry('b', { state: 'blocked' }), entry('c', { state: 'blocked' })], 'b'],
    [
      'a shared-pass focus conflict is skipped',
      [
        entry('a', { state: 'blocked', errorCode: 'FOCUS_CONFLICT', action: sharedStep }),
        entry('b', { state: 'blocked' }),
      ],
      'b',
    ],
    [
      'a shared-pass focus conflict alone',
      [entry('a', { state: 'blocked', errorCode: 'FOCUS_CONFLICT', action: sharedStep })],
      undefined,
    ],
    [
      'a shared-pass step blocked for another reason',
      [entry('a', { state: 'blocked', errorCode: 'OTHER', action: sharedStep })],
      'a',
    ],
    ['a focus conflict of a local action', [entry('a', { state: 'blocked', errorCode: 'FOCUS_CONFLICT' })], 'a'],
  ])('%s', (_, pending, id) => {
    expect(blockedEntry(pending)?.id).toBe(id);
  });

  it('a blocked shared-pass focus conflict alone leaves the status to the other fields', () => {
    const q = query({
      row: row({ lastSuccessfulSyncAt: '2026-03-02T10:00:00.000Z' }),
      entries: [entry('a', { state: 'blocked', errorCode: 'FOCUS_CONFLICT', action: sharedStep })],
    });
    expect(syncStatus(q).label).toBe('Saved on this device · Sync pending');
  });

  it('lists the titles a refused focus conflict carried, and nothing for other refusals', () => {
    const action = {
      kind: 'capture',
      tasks: [
        { id: 't1', title: 'Call the bank' },
        { id: 't2', title: 'Buy milk' },
      ],
    } as never;
    expect(conflictTitles(entry('a', { state: 'blocked', errorCode: 'FOCUS_CONFLICT', action }))).toEqual([
      'Call the bank',
      'Buy milk',
    ]);
    expect(conflictTitles(entry('a', { state: 'blocked', errorCode: 'REVISION', action }))).toEqual([]);
    expect(conflictTitles(entry('a', { state: 'blocked', errorCode: 'FOCUS_CONFLICT' }))).toEqual([]);
  });
});

describe('account label', () => {
  it.each<[string, Partial<SessionRecord>, Partial<WorkspaceRow>, string]>([
    ['a named user', {}, {}, 'Ada'],
    ['an empty name', { user: { id: 'u1', name: '' } }, {}, 'Account'],
    ['no name', { user: { id: 'u1', name: null } }, {}, 'Account'],
    ['an expired session', { needsSignin: true }, {}, 'Ada · Session expired'],
    ['an expired flag on the guest row', { needsSignin: true }, { accountId: null }, 'Ada'],
    ['no user', { user: null }, {}, ''],
  ])('%s', (_, s, r, label) => {
    expect(accountLabel({ s: session(s), row: row(r) })).toBe(label);
  });
});

describe('combine offer', () => {
  const configuredGuest = (extra: Partial<WorkspaceRow> = {}) =>
    row({
      id: 'guest',
      accountId: null,
      local: { ...newWorkspaceDocument('UTC'), configured: true },
      ...extra,
    });
  const offer = (extra: QueryCase = {}) => query({ guest: configuredGuest(), ...extra });

  it.each<[string, ShellQuery, boolean]>([
    ['a signed-in account with a set-up guest', offer(), true],
    ['no user', offer({ s: session({ user: null }) }), false],
    ['a combine being resolved', offer({ s: session({ resolvingCombine: true }) }), false],
    ['the guest row active', offer({ row: configuredGuest() }), false],
    ['a guest never set up', offer({ guest: row({ id: 'guest', accountId: null }) }), false],
    ['an archived guest', offer({ guest: configuredGuest({ archived: true }) }), false],
    ['a guest being moved', offer({ guest: configuredGuest({ transferFrom: 'x' }) }), false],
    ['the active row is a transfer', offer({ row: row({ transferFrom: 'guest' }) }), false],
    ['declined by this user', offer({ s: session({ declined: ['u1'] }) }), false],
    ['declined by another user', offer({ s: session({ declined: ['u2'] }) }), true],
  ])('%s: %s', (_, q, shown) => {
    expect(offersCombine(q)).toBe(shown);
  });

  it('counts the guest tasks and their completion records', () => {
    const done = { id: 'a1', at: '2026-03-02T10:00:00.000Z', passId: null, outcome: 'done' as const, title: 'A' };
    const more = { ...done, id: 'a2', outcome: 'continued' as const };
    const guest = configuredGuest({
      local: {
        ...newWorkspaceDocument('UTC'),
        tasks: [task('t1', 'A', 1, { attempts: [done, more] }), task('t2', 'B', 2)],
      },
    });
    expect(guestSummaryOf(guest)).toMatchObject({ tasks: 2, records: 2 });
    expect(guestSummaryOf(undefined)).toBeUndefined();
  });
});
