// Each task of a row's local copy is a record of its own, keyed by row and task id, and so is the
// order of the tasks; the rest of the local copy stays in the row. An action changes one or two tasks of
// a list of thousands, and reading and writing the whole list made up nearly all of its cost.
// The confirmed copy (a record of the bases table) is kept the same way: each acknowledgement
// changes a task or two of it, and every read of the row, live queries included, read it whole.
// The rest of the store still sees whole rows: this layer splits a document when it is written
// and joins it when it is read.
//
// Every write of a document gives its holder (the row, the confirmed copy's record) a new random
// stamp, and this connection keeps the copy it last read or wrote for each with the stamp it was
// stored under. A holder read with a known stamp holds exactly that copy, so its tasks are not
// read at all, and a write over a known stamp puts only the tasks that differ from it. Anything
// else (another page or connection, an upgrade, a rolled-back write) leaves a stamp this
// connection does not know, and the tasks are read or written whole. The copies handed out are
// frozen: a task changed in place would keep its identity and never be written.
import type {
  DBCore,
  DBCoreMutateRequest,
  DBCoreMutateResponse,
  DBCoreRangeType,
  DBCoreTable,
  DBCoreTransaction,
  Middleware,
} from 'dexie';
import { afterCommit, BASES_TABLE, cursorWithoutValues, upgrading } from './baseRecords';

export const TASKS_TABLE = 'localTasks';
export const BASE_TASKS_TABLE = 'baseTasks';
/** A record's key is [row, id]. */
export const TASKS_SCHEMA = '[row+id]';
/** The id of the record that holds the order of a row's tasks: a number sorts before every task id. */
const ORDER = 0;

/** One task of a row's local copy, or the order of them all. */
export type TaskRecord = { row: string; id: string; task: object } | { row: string; id: typeof ORDER; order: string[] };

type Task = Record<string, unknown> & { id: string };
type Doc = Record<string, unknown> & { tasks: Task[] };
type Row = Record<string, unknown> & { id: string };

/** A table whose records each hold one document to split: in which field, stamped in which. */
export interface Holder {
  table: string;
  field: string;
  stamp: string;
  /** The table of the document's task records. */
  records: string;
}

/** The workspace rows and their local copies. */
export const LOCAL_COPIES: Holder = { table: 'workspaces', field: 'local', stamp: 'localStamp', records: TASKS_TABLE };
/** The confirmed copies, each a record `{id, document}` of the bases table. */
export const CONFIRMED_COPIES: Holder = {
  table: BASES_TABLE,
  field: 'document',
  stamp: 'stamp',
  records: BASE_TASKS_TABLE,
};

/** What this connection knows a row's stored local copy to be. */
type Known = { stamp: string; doc: Doc } | 'none' | 'unknown';

const newStamp = (): string => crypto.randomUUID();

/** A document whose tasks can be keyed: each an object with its own string id. */
function splittable(local: unknown): local is Doc {
  if (typeof local !== 'object' || local === null || !Array.isArray((local as Doc).tasks)) return false;
  const ids = new Set<string>();
  for (const task of (local as Doc).tasks) {
    if (typeof task !== 'object' || task === null || typeof task.id !== 'string' || ids.has(task.id)) return false;
    ids.add(task.id);
  }
  return true;
}

const orderRecord = (id: string, tasks: Task[]): TaskRecord => ({ row: id, id: ORDER, order: tasks.map((t) => t.id) });
const taskRecord = (id: string, task: Task): TaskRecord => ({ row: id, id: task.id, task });

/** The holder as stored with its document split off (the document as given, without its tasks). */
function storedForm(holder: Holder, row: Row, stamp: string, doc: Doc | null): Row {
  const { [holder.stamp]: _old, ...plain } = row;
  void _old;
  if (!doc) return plain as Row;
  const { tasks: _tasks, ...rest } = doc;
  void _tasks;
  return { ...plain, id: row.id, [holder.field]: rest, [holder.stamp]: stamp };
}

/** The holder as stored and its records; a document that cannot be split is stored whole, with none. */
export function splitRecord(
  holder: Holder,
  row: Row,
  stamp: string = newStamp(),
): { stored: Row; records: TaskRecord[] | null } {
  const value = row[holder.field];
  const doc = splittable(value) ? value : null;
  const stored = storedForm(holder, row, stamp, doc);
  if (!doc) return { stored, records: null };
  return {
    stored,
    records: [orderRecord(row.id, doc.tasks), ...doc.tasks.map((task) => taskRecord(row.id, task))],
  };
}

/** A workspace row as stored and the records of its local copy. */
export const splitRow = (row: Row, stamp?: string) => splitRecord(LOCAL_COPIES, row, stamp);

const deepFrozen = new WeakSet<object>();

function deepFreeze(value: unknown): void {
  if (typeof value !== 'object' || value === null || deepFrozen.has(value)) return;
  deepFrozen.add(value);
  if (Array.isArray(value)) for (const item of value) deepFreeze(item);
  else for (const key of Object.keys(value)) deepFreeze((value as Record<string, unknown>)[key]);
  Object.freeze(value);
}

/** Equal as stored data: the same keys (present or not) and equal values. */
function sameData(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const aKeys = Object.keys(a);
  if (aKeys.length !== Object.keys(b).length) return false;
  return aKeys.every(
    (key) =>
      Object.hasOwn(b, key) && sameData((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key]),
  );
}

const RANGE = 2 as DBCoreRangeType;
const rowRange = (id: string) => ({ type: RANGE, lower: [id, -Infinity], upper: [id, [[]]] });

type TaskRequest =
  | { type: 'put'; values: TaskRecord[] }
  | { type: 'delete'; keys: unknown[] }
  | { type: 'deleteRange'; range: ReturnType<typeof rowRange> };

/** How a row's records go from what is stored to a new local copy. */
interface Plan {
  /** The copy split off, or null when it is stored whole. */
  local: Doc | null;
  /**
   * The same copy as kept in memory: a task equal to the stored one is the stored object, so it
   * needs neither freezing nor comparing again.
   */
  kept: Doc | null;
  requests: TaskRequest[];
  /** Tasks of `kept` that are not the stored copy's own objects; null when none of them are. */
  fresh: Task[] | null;
}

/**
 * The common case, an action: the same tasks in the same places, each the stored object or a
 * new one with its id. Gives the new ones' places; null when the list changed otherwise.
 */
function alignedChanges(before: Task[], after: unknown[]): number[] | null {
  if (before.length !== after.length) return null;
  const fresh: number[] = [];
  for (let i = 0; i < after.length; i++) {
    const task = after[i] as Task;
    if (task === before[i]) continue;
    if (typeof task !== 'object' || task === null || task.id !== before[i]!.id) return null;
    fresh.push(i);
  }
  return fresh;
}

/** The copy to keep: `doc` with the tasks at `equal` replaced by the stored objects they equal. */
function keptCopy(doc: Doc, equal: Array<[number, Task]>): Doc {
  if (equal.length === 0) return doc;
  const tasks = [...doc.tasks];
  for (const [i, old] of equal) tasks[i] = old;
  return { ...doc, tasks };
}

/** The writes that take a row's records from `before` to the row's new local copy. */
function plan(id: string, before: Known, local: unknown): Plan {
  if (
    typeof before === 'object' &&
    typeof local === 'object' &&
    local !== null &&
    Array.isArray((local as Doc).tasks)
  ) {
    const doc = local as Doc;
    const places = alignedChanges(before.doc.tasks, doc.tasks);
    if (places) {
      const equal: Array<[number, Task]> = [];
      const fresh: Task[] = [];
      for (const i of places) {
        if (sameData(before.doc.tasks[i], doc.tasks[i])) equal.push([i, before.doc.tasks[i]!]);
        else fresh.push(doc.tasks[i]!);
      }
      return {
        local: doc,
        kept: keptCopy(doc, equal),
        requests: fresh.length > 0 ? [{ type: 'put', values: fresh.map((task) => taskRecord(id, task)) }] : [],
        fresh,
      };
    }
  }
  const requests: TaskRequest[] = [];
  const doc = splittable(local) ? local : null;
  // Records of an unknown copy are replaced whole; a row stored whole keeps none.
  if (before === 'unknown' || (doc === null && before !== 'none')) {
    requests.push({ type: 'deleteRange', range: rowRange(id) });
  }
  if (doc === null) return { local: null, kept: null, requests, fresh: null };
  if (typeof before !== 'object') {
    requests.push({ type: 'put', values: [orderRecord(id, doc.tasks), ...doc.tasks.map((t) => taskRecord(id, t))] });
    return { local: doc, kept: doc, requests, fresh: null };
  }
  const earlier = new Map(before.doc.tasks.map((task) => [task.id, task]));
  const sameOrder =
    doc.tasks.length === before.doc.tasks.length && doc.tasks.every((task, i) => task.id === before.doc.tasks[i]!.id);
  const puts: TaskRecord[] = sameOrder ? [] : [orderRecord(id, doc.tasks)];
  const equal: Array<[number, Task]> = [];
  const fresh: Task[] = [];
  doc.tasks.forEach((task, i) => {
    const old = earlier.get(task.id);
    earlier.delete(task.id);
    if (old === task) return;
    if (old && sameData(old, task)) {
      equal.push([i, old]);
      return;
    }
    fresh.push(task);
    puts.push(taskRecord(id, task));
  });
  if (earlier.size > 0) requests.push({ type: 'delete', keys: [...earlier.keys()].map((taskId) => [id, taskId]) });
  if (puts.length > 0) requests.push({ type: 'put', values: puts });
  return { local: doc, kept: keptCopy(doc, equal), requests, fresh };
}

/** Freezes a kept copy; with `fresh`, the rest of its tasks are known frozen already. */
function freezeCopy(doc: Doc, fresh: Task[] | null): void {
  if (fresh && !deepFrozen.has(doc.tasks)) {
    for (const task of fresh) deepFreeze(task);
    deepFrozen.add(doc.tasks);
    Object.freeze(doc.tasks);
  }
  deepFreeze(doc);
}

interface Copies {
  /**
   * Copies whose stamp this connection knows. A read is kept at once (what was read is stored
   * under that stamp, whatever its transaction does next), a write once it has committed.
   */
  known: Map<string, { stamp: string; doc: Doc }>;
  /** What each running transaction has read or written: it holds the rows exclusively. */
  inTransaction: WeakMap<object, Map<string, Known>>;
}

/** A row and its records are written together or not at all: a failed write rolls all back. */
function rollBack(trans: DBCoreTransaction, error: unknown): never {
  try {
    trans.abort();
  } catch {
    // Already finished: nothing of it was kept.
  }
  throw error;
}

function whole(trans: DBCoreTransaction, response: DBCoreMutateResponse): DBCoreMutateResponse {
  if (response.numFailures === 0) return response;
  return rollBack(trans, Object.values(response.failures)[0] ?? new Error('A workspace row could not be written'));
}

function splitTable(
  holder: Holder,
  rows: DBCoreTable,
  tasksTable: () => DBCoreTable,
  { known, inTransaction }: Copies,
): DBCoreTable {
  const stateOf = (trans: DBCoreTransaction): Map<string, Known> => {
    let state = inTransaction.get(trans);
    if (!state) inTransaction.set(trans, (state = new Map()));
    return state;
  };

  const readRecords = (trans: DBCoreTransaction, id: string) =>
    tasksTable()
      .query({ trans, values: true, query: { index: tasksTable().schema.primaryKey, range: rowRange(id) } })
      .then((response) => response.result as TaskRecord[]);

  /** The holder as the store sees it: its document whole. */
  const join = (trans: DBCoreTransaction, raw: Row): Row | Promise<Row> => {
    const { [holder.stamp]: stamp, ...rest } = raw;
    if (typeof stamp !== 'string') return raw;
    const row = rest as Row;
    const state = stateOf(trans);
    const seen = state.get(row.id);
    const copy = typeof seen === 'object' ? seen : known.get(row.id);
    if (copy && copy.stamp === stamp) {
      state.set(row.id, copy);
      return { ...row, [holder.field]: copy.doc };
    }
    return readRecords(trans, row.id).then((records) => {
      let order: string[] | undefined;
      const tasks = new Map<string, Task>();
      for (const record of records) {
        if (record.id === ORDER) order = record.order;
        else tasks.set(record.id, record.task as Task);
      }
      const list = (order ?? []).map((taskId) => tasks.get(taskId));
      // Never hand out a list with tasks missing: the next write would make the loss stick.
      if (!order || list.some((task) => !task))
        throw new Error('The tasks of this workspace are missing on this device');
      const doc = { ...(row[holder.field] as object), tasks: list as Task[] };
      deepFreeze(doc);
      const entry = { stamp, doc };
      known.set(row.id, entry);
      state.set(row.id, entry);
      return { ...row, [holder.field]: doc };
    });
  };

  const joinAll = (trans: DBCoreTransaction, found: unknown[]): Promise<unknown[]> =>
    Promise.all(found.map((raw) => (raw && typeof raw === 'object' ? join(trans, raw as Row) : raw)));

  /** What the stored copy of a row is at this point of the transaction. */
  const storedCopy = (trans: DBCoreTransaction, id: string): Known | Promise<Known> => {
    const seen = stateOf(trans).get(id);
    if (seen) return seen;
    return rows.get({ trans, key: id }).then((raw: Row | undefined): Known => {
      if (!raw) return 'none';
      const copy = known.get(id);
      return copy && copy.stamp === raw[holder.stamp] ? copy : 'unknown';
    });
  };

  const write = (req: DBCoreMutateRequest & { type: 'put' | 'add' }) => {
    const { trans } = req;
    const tasks = tasksTable();
    const values = req.values as Row[];
    const seenIds = new Set<string>();
    const befores = values.map((row) => {
      // A row twice in one request: the second is not written over what the first left.
      const again = seenIds.has(row.id);
      seenIds.add(row.id);
      return again ? 'unknown' : storedCopy(trans, row.id);
    });
    return Promise.all(befores).then((before) => {
      // An add over an existing row fails below; its records stay as they are.
      if (req.type === 'add' && before.some((known) => known !== 'none')) return rows.mutate(req);
      const stored: Row[] = [];
      const written: Array<[string, Known, Task[] | null]> = [];
      const placed: Promise<DBCoreMutateResponse>[] = [];
      values.forEach((row, i) => {
        const stamp = newStamp();
        const { local, kept, requests, fresh } = plan(row.id, before[i]!, row[holder.field]);
        stored.push(storedForm(holder, row, stamp, local));
        written.push([row.id, kept ? { stamp, doc: kept } : 'none', fresh]);
        // Placed at once: a transaction runs its requests in order, so none waits for the one before.
        for (const request of requests) placed.push(tasks.mutate({ ...request, trans } as DBCoreMutateRequest));
      });
      placed.push(rows.mutate({ ...req, values: stored }));
      return Promise.all(placed).then(
        (responses) => {
          responses.forEach((response) => whole(trans, response));
          const state = stateOf(trans);
          for (const [id, after, fresh] of written) {
            if (typeof after === 'object') freezeCopy(after.doc, fresh);
            state.set(id, after);
          }
          afterCommit(trans, () => {
            for (const [id, after] of written) {
              if (typeof after === 'object') known.set(id, after);
              else known.delete(id);
            }
          });
          return responses.at(-1)!;
        },
        (error: unknown) => rollBack(trans, error),
      );
    });
  };

  const remove = (trans: DBCoreTransaction, keys: string[]) =>
    Promise.all(
      keys.map((id) =>
        tasksTable()
          .mutate({ type: 'deleteRange', trans, range: rowRange(id) })
          .then((response) => whole(trans, response)),
      ),
    ).then(() => {
      const state = stateOf(trans);
      for (const id of keys) {
        state.set(id, 'none');
        known.delete(id);
      }
    });

  return {
    ...rows,
    mutate(req) {
      if (upgrading(req.trans)) return rows.mutate(req);
      switch (req.type) {
        case 'put':
        case 'add':
          return write(req);
        case 'delete':
          return remove(req.trans, req.keys as string[]).then(() => rows.mutate(req));
        case 'deleteRange':
          return rows
            .query({ trans: req.trans, values: false, query: { index: rows.schema.primaryKey, range: req.range } })
            .then((response) => remove(req.trans, response.result as string[]))
            .then(() => rows.mutate(req));
      }
    },
    get(req) {
      if (upgrading(req.trans)) return rows.get(req);
      return rows.get(req).then((raw: Row | undefined) => (raw ? join(req.trans, raw) : raw));
    },
    getMany(req) {
      if (upgrading(req.trans)) return rows.getMany(req);
      return rows.getMany(req).then((found) => joinAll(req.trans, found));
    },
    query(req) {
      if (!req.values || upgrading(req.trans)) return rows.query(req);
      return rows
        .query(req)
        .then((response) => joinAll(req.trans, response.result).then((result) => ({ ...response, result })));
    },
    openCursor: (req) => cursorWithoutValues(rows, req),
  };
}

/**
 * Keeps the tasks of each local and each confirmed copy as records of their own; see the top of
 * this file. Below the confirmed-copy layer, which hands it rows without `base` and the confirmed
 * copies as records of the bases table.
 */
export const taskRecordsMiddleware: Middleware<DBCore> = {
  stack: 'dbcore',
  name: 'TaskRecords',
  level: 9,
  create(down) {
    const layers = [LOCAL_COPIES, CONFIRMED_COPIES].map((holder) => ({
      holder,
      copies: { known: new Map(), inTransaction: new WeakMap() } as Copies,
    }));
    return {
      ...down,
      transaction(stores, mode, options) {
        const records = layers
          .filter(({ holder }) => stores.includes(holder.table) && !stores.includes(holder.records))
          .map(({ holder }) => holder.records);
        return down.transaction(records.length > 0 ? [...stores, ...records] : stores, mode, options);
      },
      table(wanted) {
        const below = down.table(wanted);
        const layer = layers.find(({ holder }) => holder.table === wanted);
        if (!layer) return below;
        // The records table is looked up on first use: an upgrade step runs before it exists.
        return splitTable(layer.holder, below, () => down.table(layer.holder.records), layer.copies);
      },
    };
  },
};
