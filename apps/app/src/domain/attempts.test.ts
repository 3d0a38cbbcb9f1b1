import { describe, expect, it } from 'vitest';
import { attemptEvents, continueTask, expandTrails, removeAttempt, undoContinuation } from './attempts';
import type { Task, WorkspaceDocument } from './records';
import { Harness, crossed, refusal, task, workspace } from './reducer.testkit';

const T1 = '2026-03-04T10:00:00.000Z';
const T2 = '2026-03-04T11:00:00.000Z';
const T3 = '2026-03-04T12:00:00.000Z';
const T4 = '2026-03-04T13:00:00.000Z';

const byId = (doc: WorkspaceDocument, id: string): Task => {
  const found = doc.tasks.find((t) => t.id === id);
  if (!found) throw new Error(`no task ${id}`);
  return found;
};

/** What the list screen shows: each row's title, position and crossed-off state, top to bottom. */
const rows = (doc: WorkspaceDocument) => expandTrails(doc.tasks).map((r) => [r.title, r.position, r.completed]);

/** Positions 1..10; "Fix bike" at 3 is crossed off (attempt a3) and carries a note. */
function tenTasks(): WorkspaceDocument {
  const tasks = Array.from({ length: 10 }, (_, i) =>
    i === 2
      ? crossed('t3', 'Fix bike', 3, 'a3', '2026-03-03T09:00:00.000Z', { note: 'Tyre and chain' })
      : task(`t${i + 1}`, `Task ${i + 1}`, i + 1),
  );
  return workspace(tasks);
}

describe('More to do', () => {
  const h = new Harness();

  it('moves the task to the end and leaves the trail row with the old title at its old place', () => {
    const next = h.run(tenTasks(), { kind: 'capture', taskId: 't3', continueTitle: 'Fix bike brakes' }, T1);
    expect(byId(next, 't3')).toMatchObject({
      title: 'Fix bike brakes',
      position: 11,
      completed: false,
      createdAt: T1,
      firstWritten: '2026-03-01T08:00:00.000Z',
    });
    expect(byId(next, 't3').attempts).toEqual([
      { id: 'a3', at: '2026-03-03T09:00:00.000Z', passId: null, outcome: 'continued', title: 'Fix bike', position: 3 },
    ]);
    // The document list stays in position order.
    expect(next.tasks.map((t) => t.position)).toEqual([1, 2, 4, 5, 6, 7, 8, 9, 10, 11]);
    expect(rows(next)[2]).toEqual(['Fix bike', 3, true]);
  });

  it('keeps a task put first at the top, with its trail row above every row and its marks kept', () => {
    const doc = workspace([
      crossed('p', 'Pinned', -1, 'ap', T1, { putFirstAt: T1, putFirstFrom: 5 }),
      task('o', 'Other', 2),
    ]);
    const next = h.run(doc, { kind: 'capture', taskId: 'p', continueTitle: 'Pinned, part two' }, T2);
    expect(byId(next, 'p')).toMatchObject({ position: -1, putFirstAt: T1, putFirstFrom: 5 });
    expect(rows(next)).toEqual([
      ['Pinned', -2, true],
      ['Pinned, part two', -1, false],
      ['Other', 2, false],
    ]);
  });

  it('sends a put-first task to the end when another open task is put first now', () => {
    const doc = workspace([
      task('q', 'Now first', -2, { putFirstAt: T2, putFirstFrom: 4 }),
      crossed('p', 'Was first', -1, 'ap', T1, { putFirstAt: T1, putFirstFrom: 5 }),
    ]);
    const p = byId(h.run(doc, { kind: 'capture', taskId: 'p', continueTitle: 'Again' }, T3), 'p');
    expect(p.position).toBe(1);
    expect(p).not.toHaveProperty('putFirstAt');
    expect(p).not.toHaveProperty('putFirstFrom');
  });

  it.each<[string, Task, string]>([
    ['an open task', task('x', 'Open', 1), 'This task is not crossed off'],
    [
      'a task finished before attempts existed',
      task('x', 'Old', 1, { completed: true }),
      'This task is not crossed off',
    ],
    [
      'a task whose last attempt was continued',
      task('x', 'Again', 1, {
        attempts: [{ id: 'a', at: T1, passId: null, outcome: 'continued', title: 'Once', position: 1 }],
        completed: true,
      }),
      'This crossed-off task was already continued',
    ],
  ])('refuses to continue %s', (_name, subject, message) => {
    const copy = structuredClone(subject);
    expect(refusal(() => continueTask(copy, 'Next', T1, { taskPosition: 9 }))).toBe(message);
    expect(copy).toEqual(subject);
  });
});

describe('follow-ups and undo', () => {
  const h = new Harness();

  it('More to do then undo restores the old title, note, place and crossed-off state, and removes the follow-ups', () => {
    const before = tenTasks();
    const m = h.prepare(
      before,
      { kind: 'follow-up', taskId: 't3', titles: ['Buy tyre'], continueTitle: 'Fix bike brakes' },
      T1,
    );
    const after = h.apply(before, m);
    expect(after.captureBatchId).toBe(m.mutationId);
    const followUp = after.tasks.at(-1)!;
    expect(followUp).toMatchObject({ title: 'Buy tyre', position: 12, origin: { taskId: 't3', attemptId: 'a3' } });
    expect(after.captureBatches).toEqual([{ id: m.mutationId, taskIds: ['t3', followUp.id], undoable: true }]);

    const undone = h.run(after, { kind: 'undo', batchId: m.mutationId }, T2);
    // createdAt keeps the reopening time: the Attempt record holds no earlier one.
    const withoutCreatedAt = (doc: WorkspaceDocument) => doc.tasks.map(({ createdAt: _c, ...rest }) => rest);
    expect(withoutCreatedAt(undone)).toEqual(withoutCreatedAt(before));
    expect(undone.captureBatches).toEqual([]);
    expect(rows(undone)).toEqual(rows(before));
  });

  it('restores the note a legacy continued attempt carried', () => {
    const t = task('x', 'New title', 7, {
      note: 'new note',
      attempts: [
        { id: 'a', at: T1, passId: null, outcome: 'continued', title: 'Old title', position: 2, note: 'old note' },
      ],
    });
    undoContinuation(t);
    expect(t).toMatchObject({ title: 'Old title', position: 2, note: 'old note', completed: true });
    expect(t.attempts[0]).toEqual({ id: 'a', at: T1, passId: null, outcome: 'done', title: 'Old title' });
  });

  it('keeps the lineage of earlier follow-ups through a second More to do, and undoes only the second', () => {
    const h2 = new Harness();
    let doc = tenTasks();
    const first = h2.prepare(
      doc,
      { kind: 'follow-up', taskId: 't3', titles: ['Buy tyre'], continueTitle: 'Fix brakes' },
      T1,
    );
    doc = h2.apply(doc, first);
    const tyre = doc.tasks.at(-1)!;
    doc = h2.run(doc, { kind: 'cross-list', taskId: 't3' }, T2);
    const secondAttempt = byId(doc, 't3').attempts[1]!.id;
    const second = h2.prepare(
      doc,
      { kind: 'follow-up', taskId: 't3', titles: ['Buy pads'], continueTitle: 'Fix gears' },
      T3,
    );
    const afterSecond = h2.apply(doc, second);
    const pads = afterSecond.tasks.at(-1)!;

    expect(byId(afterSecond, tyre.id).origin).toEqual({ taskId: 't3', attemptId: 'a3' });
    expect(pads.origin).toEqual({ taskId: 't3', attemptId: secondAttempt });
    expect(byId(afterSecond, 't3').attempts.map((a) => [a.title, a.outcome])).toEqual([
      ['Fix bike', 'continued'],
      ['Fix brakes', 'continued'],
    ]);
    // The first batch froze when its continued task was crossed off again.
    expect(afterSecond.captureBatches.map((b) => [b.id, b.undoable])).toEqual([
      [first.mutationId, false],
      [second.mutationId, true],
    ]);
    expect(
      rows(afterSecond)
        .filter((r) => r[2] === true)
        .map((r) => r[0]),
    ).toEqual(['Fix bike', 'Fix brakes']);

    const undone = h2.run(afterSecond, { kind: 'undo', batchId: second.mutationId }, T4);
    expect(byId(undone, 't3')).toMatchObject({ title: 'Fix brakes', completed: true });
    expect(byId(undone, tyre.id).origin).toEqual({ taskId: 't3', attemptId: 'a3' });
    expect(undone.tasks.some((t) => t.id === pads.id)).toBe(false);
  });

  // Batch "b" reopened x (its crossing-off "ax" was continued) and added n.
  // A follow-up made since from n would lose its origin; one that names a
  // crossing-off of x keeps it, since the undo turns "ax" back to "done".
  it.each<[string, { taskId: string; attemptId?: string }, boolean]>([
    ['a follow-up of an added task', { taskId: 'n' }, false],
    ['a follow-up of the reversed crossing-off', { taskId: 'x', attemptId: 'ax' }, true],
    ['a follow-up of an older crossing-off of the reopened task', { taskId: 'x', attemptId: 'old' }, true],
  ])('undo with %s made since: allowed %s', (_name, origin, allowed) => {
    const doc = workspace(
      [
        task('x', 'X again', 10, {
          attempts: [
            { id: 'old', at: T1, passId: null, outcome: 'continued', title: 'X first', position: 1 },
            { id: 'ax', at: T2, passId: null, outcome: 'continued', title: 'X', position: 2 },
          ],
        }),
        task('n', 'N', 11),
        task('f', 'Follow-up', 12, { origin }),
      ],
      { captureBatches: [{ id: 'b', taskIds: ['x', 'n'], undoable: true }] },
    );
    const undo = () => h.run(doc, { kind: 'undo', batchId: 'b' }, T3);
    if (!allowed) {
      expect(refusal(undo)).toBe('These tasks have changed and cannot be undone');
      return;
    }
    expect(undo().tasks.map((t) => [t.id, t.title, t.position, t.completed, t.origin])).toEqual([
      ['x', 'X', 2, true, undefined],
      ['f', 'Follow-up', 12, false, origin],
    ]);
  });

  it('offers an Undo that works after an earlier follow-up of the same crossing-off', () => {
    let doc = tenTasks();
    doc = h.run(doc, { kind: 'follow-up', taskId: 't3', titles: ['Buy tyre'] }, T1);
    const tyre = doc.tasks.at(-1)!;
    const more = h.prepare(
      doc,
      { kind: 'follow-up', taskId: 't3', titles: ['Buy pads'], continueTitle: 'Fix brakes' },
      T2,
    );
    doc = h.apply(doc, more);
    expect(doc.captureBatches.find((b) => b.id === doc.captureBatchId)?.undoable).toBe(true);

    const undone = h.run(doc, { kind: 'undo', batchId: more.mutationId }, T3);
    expect(byId(undone, 't3')).toMatchObject({ title: 'Fix bike', position: 3, completed: true });
    expect(byId(undone, tyre.id).origin).toEqual({ taskId: 't3', attemptId: 'a3' });
    expect(undone.tasks.map((t) => t.title)).not.toContain('Buy pads');
  });

  it.each<[string, (doc: WorkspaceDocument, id: string) => WorkspaceDocument]>([
    ['renamed', (doc, id) => new Harness().run(doc, { kind: 'rename', taskId: id, titles: ['Renamed'] }, T2)],
    ['crossed off', (doc, id) => new Harness().run(doc, { kind: 'cross-list', taskId: id }, T2)],
    ['removed', (doc, id) => new Harness().run(doc, { kind: 'remove', taskId: id }, T2)],
    ['made a candidate', (doc) => new Harness().run(doc, { kind: 'start' }, T2)],
  ])('a batch is no longer undoable once a task of it is %s', (_name, change) => {
    let doc = workspace([task('a', 'A', 1)]);
    const m = h.prepare(doc, { kind: 'capture', titles: ['B', 'C'] }, T1);
    doc = h.apply(doc, m);
    const changed = change(doc, doc.tasks[1]!.id);
    expect(changed.captureBatches[0]?.undoable).toBe(false);
    expect(refusal(() => h.run(changed, { kind: 'undo', batchId: m.mutationId }, T3))).toBe(
      'These tasks have changed and cannot be undone',
    );
  });

  it('undoes a plain capture batch by removing its tasks', () => {
    const doc = workspace([task('a', 'A', 1)]);
    const m = h.prepare(doc, { kind: 'capture', titles: ['B', 'C'] }, T1);
    const undone = h.run(h.apply(doc, m), { kind: 'undo', batchId: m.mutationId }, T2);
    expect(undone.tasks).toEqual(doc.tasks);
    expect(undone.captureBatches).toEqual([]);
  });

  it('refuses More to do of a crossing-off that was already continued', () => {
    const doc = workspace([
      task('x', 'Step two', 5, {
        completed: true,
        attempts: [
          { id: 'a1', at: T1, passId: null, outcome: 'continued', title: 'Step one', position: 1 },
          { id: 'a2', at: T2, passId: null, outcome: 'done', title: 'Step two' },
        ],
      }),
    ]);
    expect(
      refusal(() => h.run(doc, { kind: 'follow-up', taskId: 'x', attemptId: 'a1', continueTitle: 'Step three' }, T3)),
    ).toBe('This crossed-off task was already continued');
  });
});

describe('a follow-up whose crossing another device made first', () => {
  const h = new Harness();
  // Here: open "Fix bike" crossed off (a3) with its follow-up stamped; the service: the same task
  // crossed off by another device (attempt "theirs"), so this device's attempt never landed there.
  const local = () => {
    const doc = h.run(workspace([task('t3', 'Fix bike', 3)]), { kind: 'cross-list', taskId: 't3' }, T1);
    const attemptId = byId(doc, 't3').attempts[0]!.id;
    return { doc, m: h.prepare(doc, { kind: 'follow-up', taskId: 't3', titles: ['Send report'] }, T2), attemptId };
  };

  it.each([
    ['crossed off by the other device', [crossed('t3', 'Fix bike', 3, 'theirs', T1)], 'theirs'],
    [
      'continued and crossed again there: the last done attempt',
      [
        crossed('t3', 'Fix bike', 3, 'old', T1, {
          attempts: [
            { id: 'old', at: T1, passId: null, outcome: 'continued', title: 'Fix', position: 1 },
            { id: 'theirs', at: T2, passId: null, outcome: 'done', title: 'Fix bike' },
          ],
        }),
      ],
      'theirs',
    ],
  ])('attaches to the task as the service holds it: %s', (_name, tasks, expected) => {
    const { m, attemptId } = local();
    expect(attemptId).not.toBe(expected);
    const after = h.apply(workspace(tasks), m);
    expect(after.tasks.at(-1)).toMatchObject({ title: 'Send report', origin: { taskId: 't3', attemptId: expected } });
    // A replay of the same mutation lands on the same attempt.
    expect(h.apply(workspace(tasks), m).tasks.at(-1)!.origin).toEqual(after.tasks.at(-1)!.origin);
  });

  it.each([
    ['the task is gone', []],
    ['the task is open again', [task('t3', 'Fix bike', 3)]],
  ])('is refused when %s', (_name, tasks) => {
    const { m } = local();
    expect(refusal(() => h.apply(workspace(tasks), m))).toBe('The original crossed-off task is no longer available');
  });
});

describe('put first', () => {
  const h = new Harness();

  /** a(1), b(2) with a trail row of its first title at 3, c(4), d(5). */
  function withTrail(): WorkspaceDocument {
    return workspace([
      task('a', 'A', 1),
      task('b', 'B now', 2, {
        attempts: [{ id: 'ab', at: T1, passId: null, outcome: 'continued', title: 'B before', position: 3 }],
      }),
      task('c', 'C', 4),
      task('d', 'D', 5),
    ]);
  }

  it('moves the task above every row, and undo returns it between the same neighbours', () => {
    const before = withTrail();
    const first = h.run(before, { kind: 'put-first', taskId: 'c' }, T2);
    expect(first.tasks[0]).toMatchObject({ id: 'c', position: -1, putFirstAt: T2, putFirstFrom: 4 });
    expect(rows(first).map((r) => r[0])).toEqual(['C', 'A', 'B now', 'B before', 'D']);

    const back = h.run(first, { kind: 'undo-put-first', taskId: 'c' }, T3);
    expect(rows(back)).toEqual(rows(before));
    expect(back.tasks).toEqual(before.tasks);
  });

  it('keeps the remembered place when put first twice', () => {
    const once = h.run(withTrail(), { kind: 'put-first', taskId: 'c' }, T2);
    const twice = h.run(once, { kind: 'put-first', taskId: 'c' }, T3);
    expect(twice.tasks).toEqual(once.tasks);
    const back = h.run(twice, { kind: 'undo-put-first', taskId: 'c' }, T4);
    expect(back.tasks.map((t) => t.id)).toEqual(['a', 'b', 'c', 'd']);
  });

  it('sends a task without a remembered place to the end on undo', () => {
    const doc = workspace([task('p', 'Pinned', -1, { putFirstAt: T1 }), task('q', 'Q', 6)]);
    const back = h.run(doc, { kind: 'undo-put-first', taskId: 'p' }, T2);
    expect(back.tasks.map((t) => [t.id, t.position])).toEqual([
      ['q', 6],
      ['p', 7],
    ]);
    expect(back.tasks[1]).not.toHaveProperty('putFirstAt');
  });

  it('changes nothing when replayed over a list where another task is put first', () => {
    const doc = workspace([task('p', 'Pinned', -1, { putFirstAt: T1, putFirstFrom: 2 }), task('q', 'Q', 3)]);
    expect(h.run(doc, { kind: 'put-first', taskId: 'q' }, T2, { replaying: true })).toMatchObject({ tasks: doc.tasks });
  });
});

describe('trail rows and attempts', () => {
  it('removes one continued attempt and its trail row, and nothing else of the task', () => {
    const t = task('x', 'Now', 9, {
      note: 'kept',
      attempts: [
        { id: 'a1', at: T1, passId: null, outcome: 'continued', title: 'First', position: 2 },
        { id: 'a2', at: T2, passId: 'p', outcome: 'continued', title: 'Second', position: 5 },
      ],
    });
    expect(expandTrails([t]).map((r) => [r.id, r.title, r.position])).toEqual([
      ['a1', 'First', 2],
      ['a2', 'Second', 5],
      ['x', 'Now', 9],
    ]);
    removeAttempt(t, 'a1');
    expect(t.attempts.map((a) => a.id)).toEqual(['a2']);
    expect(t).toMatchObject({ title: 'Now', position: 9, note: 'kept' });
    expect(refusal(() => removeAttempt(t, 'a1'))).toBe('This attempt was not continued');
  });

  it('removes a trail row through the reducer', () => {
    const doc = workspace([
      task('x', 'Now', 9, {
        attempts: [{ id: 'a1', at: T1, passId: null, outcome: 'continued', title: 'First', position: 2 }],
      }),
    ]);
    const next = new Harness().run(doc, { kind: 'remove', taskId: 'x', attemptId: 'a1' }, T2);
    expect(next.tasks).toEqual([{ ...doc.tasks[0], attempts: [] }]);
  });

  it('gives trail rows the trail, the attempt’s time, and no put-first or arrival marks', () => {
    const t = task('x', 'Now', 9, {
      putFirstAt: T1,
      putFirstFrom: 3,
      arrivedAt: T1,
      arrivalKind: 'repeat',
      note: 'task note',
      attempts: [{ id: 'a1', at: T2, passId: null, outcome: 'continued', title: 'First', position: 2 }],
    });
    const [trail] = expandTrails([t]);
    expect(trail).toMatchObject({
      id: 'a1',
      completed: true,
      createdAt: T2,
      note: 'task note',
      trail: { task: t, attempt: t.attempts[0] },
    });
    for (const key of ['putFirstAt', 'putFirstFrom', 'arrivedAt', 'arrivalKind']) expect(trail).not.toHaveProperty(key);
  });

  it('lists attempt events task by task, oldest first', () => {
    const tasks = [
      task('x', 'X', 1, {
        completed: true,
        attempts: [
          { id: 'x1', at: T1, passId: null, outcome: 'continued', title: 'X0', position: 0 },
          { id: 'x2', at: T3, passId: 'p', outcome: 'done', title: 'X' },
        ],
      }),
      task('y', 'Y', 2, {
        completed: true,
        attempts: [{ id: 'y1', at: T2, passId: null, outcome: 'done', title: 'Y' }],
      }),
    ];
    expect(attemptEvents(tasks)).toEqual([
      { id: 'x1', taskId: 'x', passId: null, completedAt: T1, workedOn: true },
      { id: 'x2', taskId: 'x', passId: 'p', completedAt: T3, workedOn: false },
      { id: 'y1', taskId: 'y', passId: null, completedAt: T2, workedOn: false },
    ]);
  });
});
