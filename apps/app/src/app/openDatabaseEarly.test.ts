// The page's early open of the device database, run as the browser runs it: a classic script
// beside the application's own database.
import { readFileSync } from 'node:fs';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DATABASE_NAME, OfflineDatabase } from '@/store';

const source = readFileSync(new URL('../../public/spa-public/open-database.js', import.meta.url), 'utf8');

// The file is a classic script: it runs with the page's window, here one with IndexedDB only.
function runEarlyOpen() {
  new Function('window', source)({ indexedDB });
}

async function openedByPage(): Promise<void> {
  // The early open has finished once a request queued after it has.
  await new Promise<void>((resolve) => {
    const after = indexedDB.open('quorv-early-open-probe');
    after.onsuccess = () => {
      after.result.close();
      resolve();
    };
  });
}

afterEach(async () => {
  vi.useRealTimers();
  for (const { name } of await indexedDB.databases()) if (name) indexedDB.deleteDatabase(name);
});

describe('opening the device database early', () => {
  it('opens the database the application uses, and does not create one that is not there', async () => {
    const open = vi.spyOn(indexedDB, 'open');
    runEarlyOpen();
    expect(open).toHaveBeenCalledWith(DATABASE_NAME);
    open.mockRestore();
    await openedByPage();
    expect((await indexedDB.databases()).map((d) => d.name)).not.toContain(DATABASE_NAME);

    // The application then creates it with its own schema.
    const db = new OfflineDatabase();
    await db.open();
    expect(db.verno).toBe(5);
    expect(Array.from(db.backendDB().objectStoreNames).sort()).toEqual(db.tables.map((t) => t.name).sort());
    db.close();
  });

  it.each([
    ['the same version', 5],
    ['a newer version', 6],
  ])('lets the application open %s while it holds its connection', async (_, version) => {
    const existing = new OfflineDatabase();
    await existing.open();
    existing.close();
    runEarlyOpen();
    await openedByPage();

    const app = new OfflineDatabase();
    if (version > 5) app.version(version).stores({ extra: 'id' });
    await expect(Promise.race([app.open().then(() => 'open'), delay(3000).then(() => 'blocked')])).resolves.toBe(
      'open',
    );
    expect(app.verno).toBe(version);
    app.close();
  });
});

const delay = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
