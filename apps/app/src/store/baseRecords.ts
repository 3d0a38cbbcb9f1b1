// The confirmed copy of each workspace row lives in its own table. Every action rewrites the
// row's local copy, but the confirmed copy changes only when the service answers; keeping it in
// the row meant writing both whole documents on every action. The rest of the store still sees
// one row with `base` and `local`: this layer splits a row when it is written and joins it when
// it is read, and writes the confirmed copy only when the row holds a different object than the
// one last read or written for it.
import type {
  DBCore,
  DBCoreMutateRequest,
  DBCoreOpenCursorRequest,
  DBCoreTable,
  DBCoreTransaction,
  Middleware,
} from 'dexie';

export const BASES_TABLE = 'bases';
const ROWS_TABLE = 'workspaces';

/** A stored confirmed copy, keyed by its row's id. */
export interface BaseRecord {
  id: string;
  document: unknown;
}

type Row = Record<string, unknown> & { id: string; base?: unknown };

// Documents known to be what is stored for their row. Nothing in the store changes a confirmed
// copy in place (a new one always replaces it), so the same object means the same document.
const storedFor = new WeakMap<object, string>();

// Transactions whose row reads leave the confirmed copy out (see leaveBasesOut).
const basesLeftOut = new WeakSet<object>();

/**
 * Row reads in the transaction (its IndexedDB transaction, `tx.idbtrans`) come without `base`,
 * and a row written back without it keeps the stored one: for an action, which reads and writes
 * only the local copy. Answers the undo, for the end of that work.
 */
export function leaveBasesOut(idbtrans: object): () => void {
  basesLeftOut.add(idbtrans);
  return () => void basesLeftOut.delete(idbtrans);
}

function remember(base: unknown, id: string): void {
  if (typeof base === 'object' && base !== null) storedFor.set(base, id);
}

/** The version change runs the upgrades on the layout they were written for: no splitting there. */
export function upgrading(trans: DBCoreTransaction): boolean {
  return (trans as unknown as { mode?: string }).mode === 'versionchange';
}

/** Remembers the written copies once the transaction has committed (an abort wrote nothing). */
export function afterCommit(trans: DBCoreTransaction, done: () => void): void {
  const target = trans as unknown as Partial<EventTarget>;
  if (typeof target.addEventListener === 'function') target.addEventListener('complete', done, { once: true });
  else done();
}

// The bases table is looked up on first use: an upgrade step runs before it exists. No
// async/await here: Dexie keeps the transaction's context along its own promises' `then`, and
// the layers below need it.
function splitRows(rows: DBCoreTable, basesTable: () => DBCoreTable): DBCoreTable {
  const join = <T>(trans: DBCoreTransaction, found: (Row | undefined)[], answer: T): T | Promise<T> => {
    if (basesLeftOut.has(trans as object)) return answer;
    const wanted = found.filter((row): row is Row => !!row && typeof row === 'object' && !('base' in row));
    if (wanted.length === 0) return answer;
    return basesTable()
      .getMany({ trans, keys: wanted.map((row) => row.id) })
      .then((records: (BaseRecord | undefined)[]) => {
        wanted.forEach((row, i) => {
          const record = records[i];
          if (!record) return;
          row.base = record.document;
          remember(record.document, row.id);
        });
        return answer;
      });
  };

  const write = (req: DBCoreMutateRequest & { type: 'put' | 'add' }) => {
    const changed: BaseRecord[] = [];
    const values = req.values.map((value: Row) => {
      if (!value || typeof value !== 'object' || !('base' in value)) return value;
      const { base, ...row } = value;
      if (typeof base !== 'object' || base === null || storedFor.get(base) !== value.id) {
        changed.push({ id: value.id, document: base });
      }
      return row;
    });
    const putRows = () =>
      rows.mutate({ ...req, values }).then((result) => {
        afterCommit(req.trans, () => changed.forEach((record) => remember(record.document, record.id)));
        return result;
      });
    if (changed.length === 0) return putRows();
    return basesTable().mutate({ type: 'put', trans: req.trans, values: changed }).then(putRows);
  };

  return {
    ...rows,
    mutate(req) {
      if (upgrading(req.trans)) return rows.mutate(req);
      switch (req.type) {
        case 'put':
        case 'add':
          return write(req);
        case 'delete':
          return basesTable()
            .mutate({ type: 'delete', trans: req.trans, keys: req.keys })
            .then(() => rows.mutate(req));
        case 'deleteRange':
          return basesTable()
            .mutate({ type: 'deleteRange', trans: req.trans, range: req.range })
            .then(() => rows.mutate(req));
      }
    },
    get(req) {
      if (upgrading(req.trans)) return rows.get(req);
      return rows.get(req).then((row: Row | undefined) => join(req.trans, [row], row));
    },
    getMany(req) {
      if (upgrading(req.trans)) return rows.getMany(req);
      return rows.getMany(req).then((found: (Row | undefined)[]) => join(req.trans, found, found));
    },
    query(req) {
      if (!req.values || upgrading(req.trans)) return rows.query(req);
      return rows.query(req).then((response) => join(req.trans, response.result as Row[], response));
    },
    openCursor: (req) => cursorWithoutValues(rows, req),
  };
}

/**
 * A layer that keeps part of each workspace row in `table`. `layer` is called once per opening
 * of the database and gives what wraps the rows table.
 */
export function rowLayer(
  name: string,
  level: number,
  table: string,
  layer: () => (rows: DBCoreTable, other: () => DBCoreTable) => DBCoreTable,
): Middleware<DBCore> {
  return {
    stack: 'dbcore',
    name,
    level,
    create(down) {
      const wrap = layer();
      return {
        ...down,
        transaction(stores, mode, options) {
          const scope = stores.includes(ROWS_TABLE) && !stores.includes(table) ? [...stores, table] : stores;
          return down.transaction(scope, mode, options);
        },
        table(wanted) {
          const below = down.table(wanted);
          return wanted === ROWS_TABLE ? wrap(below, () => down.table(table)) : below;
        },
      };
    },
  };
}

/** A cursor hands its values over synchronously, with no chance to read the other table. */
export function cursorWithoutValues(rows: DBCoreTable, req: DBCoreOpenCursorRequest) {
  if (req.values !== false && !upgrading(req.trans)) {
    return Promise.reject(new Error('Workspace rows are read with get, toArray or where, not a cursor'));
  }
  return rows.openCursor(req);
}

/** Keeps `base` of each workspace row in the bases table; see the top of this file. */
export const baseRecordsMiddleware = rowLayer('BaseRecords', 10, BASES_TABLE, () => splitRows);
