import { describe, expect, it } from 'vitest';
import { ApiError } from '@/api';
import { emptyWorkspaceDocument, type Task, type WorkspaceDocument } from '@/domain';
import { deepFreeze } from '@/domain/reducer.testkit';
import {
  applyChangeBatches,
  validateWorkspaceDocument,
  type ChangeBatch,
  type ChangesResponse,
  type WorkspaceChange,
} from './syncDocuments';

const task = (id: string, position: number, title = id): Task =>
  ({
    id,
    title,
    position,
    createdAt: '2026-03-02T10:00:00.000Z',
    firstWritten: '2026-03-02T10:00:00.000Z',
    attempts: [],
  }) as unknown as Task;

function base(extra: Partial<WorkspaceDocument> = {}): WorkspaceDocument {
  return {
    ...emptyWorkspaceDocument('UTC'),
    accountId: 'u1',
    revision: 10,
    tasks: [task('a', 1), task('b', 2)],
    horizons: [{ period: 'quarter', key: '2025-Q1', title: 'Ship', progress: 0 } as never],
    syncToken: 't-old',
    ...extra,
  };
}

function reply(batches: ChangeBatch[], extra: Partial<ChangesResponse> = {}): ChangesResponse {
  return {
    accountId: 'u1',
    revision: Math.max(10, ...batches.map((b) => b.revision)),
    cursor: 'c-next',
    hasMore: false,
    batches,
    weekScore: 3,
    previousWeekScore: 2,
    ...extra,
  };
}

const batch = (revision: number, ...changes: WorkspaceChange[]): ChangeBatch => ({ revision, changes });

describe('applyChangeBatches', () => {
  it('applies batches above the base in order and stamps the incremental markers', () => {
    const doc = base();
    const out = applyChangeBatches(
      doc,
      reply(
        [
          batch(9, { collection: 'tasks', key: 'old', value: task('old', 0) }),
          batch(10, { collection: 'tasks', key: 'a', value: null }),
          batch(11, { collection: 'tasks', key: 'c', value: task('c', 0.5) }),
          batch(
            12,
            { collection: 'tasks', key: 'c', value: task('c', 3, 'C renamed') },
            { collection: 'tasks', key: 'b', value: null },
          ),
        ],
        { features: ['focus-methods'] },
      ),
    );
    // At or below the base revision: skipped; the later batch wins over the earlier one.
    expect(out.tasks.map((t) => [t.id, t.title])).toEqual([
      ['a', 'a'],
      ['c', 'C renamed'],
    ]);
    expect(out).toMatchObject({
      revision: 12,
      syncCursor: 'c-next',
      incrementalSyncVersion: 1,
      weekScore: 3,
      previousWeekScore: 2,
      features: ['focus-methods'],
    });
    expect(out).not.toHaveProperty('syncToken');
    // The input is never changed.
    expect(doc).toEqual(base());
  });

  it('shares what a reply leaves unchanged with the base, and never writes into the base', () => {
    const doc = deepFreeze(base({ tasks: [task('a', 1), task('b', 2), task('c', 3)] }));
    const out = applyChangeBatches(
      doc,
      reply([
        batch(
          11,
          { collection: 'tasks', key: 'b', value: task('b', 2, 'B renamed') },
          { collection: 'tasks', key: 'd', value: task('d', 4) },
          { collection: 'horizons', key: 'quarter:2025-Q1', value: null },
        ),
      ]),
    );
    expect(out.tasks.map((t) => t.title)).toEqual(['a', 'B renamed', 'c', 'd']);
    expect(out.tasks[0]).toBe(doc.tasks[0]);
    expect(out.tasks[2]).toBe(doc.tasks[2]);
    expect(out.horizons).toEqual([]);
    expect(out.schedules).toBe(doc.schedules);
    expect(doc).toEqual(base({ tasks: [task('a', 1), task('b', 2), task('c', 3)] }));
    // A reply that changes no task still leaves the base's list as it was.
    const quiet = applyChangeBatches(doc, reply([batch(11, { collection: 'metadata', key: 'pass', value: null })]));
    expect(quiet.tasks).toEqual(doc.tasks);
  });

  it('keeps the task list in position order', () => {
    const out = applyChangeBatches(
      base(),
      reply([
        batch(
          11,
          { collection: 'tasks', key: 'z', value: task('z', 0) },
          { collection: 'tasks', key: 'a', value: task('a', 5) },
        ),
      ]),
    );
    expect(out.tasks.map((t) => t.id)).toEqual(['z', 'b', 'a']);
  });

  it.each<{ name: string; changes: WorkspaceChange[]; check: (doc: WorkspaceDocument) => unknown; expected: unknown }>([
    {
      name: 'a horizon is removed by period and key',
      changes: [{ collection: 'horizons', key: 'quarter:2025-Q1', value: null }],
      check: (doc) => doc.horizons,
      expected: [],
    },
    {
      name: 'a horizon is replaced by its identity',
      changes: [
        {
          collection: 'horizons',
          key: 'quarter:2025-Q1',
          value: { period: 'quarter', key: '2025-Q1', title: 'Ship it', progress: 1 },
        },
      ],
      check: (doc) => doc.horizons.map((h) => h.title),
      expected: ['Ship it'],
    },
    {
      name: 'a missing collection starts empty',
      changes: [{ collection: 'schedules', key: 's1', value: { id: 's1', title: 'Water plants' } }],
      check: (doc) => doc.schedules?.map((s) => s.id),
      expected: ['s1'],
    },
    {
      name: 'removing an unknown record changes nothing',
      changes: [{ collection: 'tasks', key: 'nobody', value: null }],
      check: (doc) => doc.tasks.map((t) => t.id),
      expected: ['a', 'b'],
    },
    {
      name: 'metadata pass replaces the pass',
      changes: [{ collection: 'metadata', key: 'pass', value: { id: 'p1', phase: 'choosing' } }],
      check: (doc) => doc.pass,
      expected: { id: 'p1', phase: 'choosing' },
    },
    {
      name: 'metadata settings copies only the settings it holds',
      changes: [
        {
          collection: 'metadata',
          key: 'settings',
          value: { configured: true, weekStartsOn: 0, revision: 99, tasks: [] },
        },
      ],
      check: (doc) => [doc.configured, doc.weekStartsOn, doc.timezone, doc.tasks.length],
      expected: [true, 0, 'UTC', 2],
    },
    {
      name: 'other metadata keys are ignored',
      changes: [{ collection: 'metadata', key: 'theme', value: { dark: true } }],
      check: (doc) => doc.tasks.map((t) => t.id),
      expected: ['a', 'b'],
    },
  ])('$name', ({ changes, check, expected }) => {
    expect(check(applyChangeBatches(base({ schedules: undefined }), reply([batch(11, ...changes)])))).toEqual(expected);
  });

  it.each<{ name: string; reply: ChangesResponse; message: string }>([
    { name: 'another account', reply: reply([], { accountId: 'u2', revision: 11 }), message: 'Account mismatch' },
    {
      name: 'a batch above the reply revision',
      reply: reply(
        [
          batch(11, { collection: 'tasks', key: 'c', value: task('c', 3) }),
          batch(13, { collection: 'tasks', key: 'd', value: task('d', 4) }),
        ],
        { revision: 12 },
      ),
      message: 'Invalid revision batch',
    },
    {
      name: 'an unknown collection',
      reply: reply([batch(11, { collection: 'secrets', key: 'x', value: { id: 'x' } })]),
      message: 'Unsupported workspace collection',
    },
    {
      name: 'a value whose id differs from its key',
      reply: reply([batch(11, { collection: 'tasks', key: 'c', value: task('d', 3) })]),
      message: 'Invalid record identity',
    },
    {
      name: 'a horizon whose period and key differ from the change key',
      reply: reply([
        batch(11, { collection: 'horizons', key: 'month:2025-01', value: { period: 'quarter', key: '2025-Q1' } }),
      ]),
      message: 'Invalid record identity',
    },
  ])('refuses the whole reply for $name', ({ reply: bad, message }) => {
    const doc = base();
    expect(() => applyChangeBatches(doc, bad)).toThrow(message);
    expect(doc).toEqual(base());
  });

  it('ignores a reply older than the base', () => {
    const doc = base();
    expect(
      applyChangeBatches(
        doc,
        reply([batch(9, { collection: 'tasks', key: 'x', value: task('x', 0) })], { revision: 9 }),
      ),
    ).toBe(doc);
  });

  it('loses no batch when a page states the service revision beyond its own batches', () => {
    // The service is at 14; the first page holds 11 and 12, the second 13 and 14.
    const first = reply(
      [
        batch(11, { collection: 'tasks', key: 'c', value: task('c', 3) }),
        batch(12, { collection: 'tasks', key: 'd', value: task('d', 4) }),
      ],
      { revision: 14, hasMore: true, cursor: 'c-12' },
    );
    const second = reply(
      [
        batch(13, { collection: 'tasks', key: 'e', value: task('e', 5) }),
        batch(14, { collection: 'tasks', key: 'a', value: null }),
      ],
      { revision: 14, cursor: 'c-14' },
    );
    const afterFirst = applyChangeBatches(base(), first);
    expect([afterFirst.revision, afterFirst.syncCursor]).toEqual([12, 'c-12']);
    const afterSecond = applyChangeBatches(afterFirst, second);
    expect(afterSecond.tasks.map((t) => t.id)).toEqual(['b', 'c', 'd', 'e']);
    expect([afterSecond.revision, afterSecond.syncCursor]).toEqual([14, 'c-14']);
  });
});

describe('validateWorkspaceDocument', () => {
  it('answers a document of the account as it is', () => {
    const doc = base();
    expect(validateWorkspaceDocument(doc, 'u1')).toBe(doc);
  });

  it('refuses another account as an account mismatch', () => {
    const error = (() => {
      try {
        validateWorkspaceDocument(base({ accountId: 'u2' }), 'u1');
      } catch (caught) {
        return caught;
      }
      return undefined;
    })();
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ message: 'Account changed', status: 409, code: 'ACCOUNT_MISMATCH' });
  });

  it.each([
    ['completion events that are not a list', { ...base(), completionEvents: undefined }],
    ['a pass history that is not a list', { ...base(), passHistory: {} }],
    ['no document at all', undefined],
    ['a list', []],
  ])('asks for a service update for %s', (_, doc) => {
    expect(() => validateWorkspaceDocument(doc, 'u1')).toThrow(
      'The server needs an update before this workspace can sync',
    );
  });
});
