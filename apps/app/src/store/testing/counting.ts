import Dexie, { type DBCore, type Middleware } from 'dexie';
import { DATABASE_NAME, OfflineDatabase, openOfflineDb } from '../db';

/**
 * Counts what reaches one table below the layers that split workspace rows: records put and
 * deleted, ranges cleared, and queries. `middleware` goes to `db.use` before the database opens.
 */
export function countRequests(table: string) {
  const counts = { puts: 0, deletes: 0, cleared: 0, reads: 0 };
  const name = `Count:${table}`;
  const middleware: Middleware<DBCore> = {
    stack: 'dbcore',
    name,
    level: 5,
    create: (down) => ({
      ...down,
      table(wanted) {
        const below = down.table(wanted);
        if (wanted !== table) return below;
        return {
          ...below,
          mutate(req) {
            if (req.type === 'put') counts.puts += req.values.length;
            if (req.type === 'delete') counts.deletes += req.keys.length;
            if (req.type === 'deleteRange') counts.cleared += 1;
            return below.mutate(req);
          },
          query(req) {
            counts.reads += 1;
            return below.query(req);
          },
        };
      },
    }),
  };
  const reset = () => Object.assign(counts, { puts: 0, deletes: 0, cleared: 0, reads: 0 });
  return { counts, middleware, name, reset };
}

/** A connection of its own to the offline database that counts the requests to `table`. */
export async function openCounting(
  table: string,
): Promise<{ db: OfflineDatabase; count: ReturnType<typeof countRequests> }> {
  const db = new OfflineDatabase();
  const count = countRequests(table);
  db.use(count.middleware);
  await openOfflineDb(db);
  return { db, count };
}

/** The offline database as stored, read without the layers that split workspace rows. */
export async function readStored<T>(read: (db: Dexie) => Promise<T>): Promise<T> {
  const db = new Dexie(DATABASE_NAME);
  await db.open();
  try {
    return await read(db);
  } finally {
    db.close();
  }
}
