// Lands what has come due on the active workspace: planned actions of a week that has begun and
// schedules whose day has come. Each landing is an ordinary action, so it is queued for the
// service like any other change, and a stale release (another device landed it first) does
// nothing in the reducer.
import Dexie, { type ObservabilitySet } from 'dexie';
import { dueActions, dueSchedules, localDate, type LocalDate } from '@/domain';
import { applyAction } from './apply';
import { BASES_TABLE } from './baseRecords';
import { offlineDb } from './db';
import { requestPush } from './push';
import { activeWorkspaceRow } from './rows';
import { BASE_TASKS_TABLE } from './taskRecords';

let releaseRunning = false;

// What is due depends only on the active row and on the calendar date in the row's zone. So after
// a run that found nothing due, the next run has nothing to find until either the date moves on
// or something is written that the row is read from; until then the loop's ticks read nothing.

/** Tables whose writes cannot change what is due: the upload queue and the confirmed copies. */
const UNRELATED_TABLES = new Set(['outbox', BASES_TABLE, BASE_TASKS_TABLE]);

/** Committed writes (here or in another page) to anything the active row is read from. */
let writes = 0;

/** Left by a run that found nothing due: as of `writes`, nothing is due through `date` in `zone`. */
let quiet: { writes: number; zone: string; date: LocalDate } | { writes: number; zone: null } | null = null;

function countsAsRowWrite(parts: ObservabilitySet): boolean {
  const prefix = `idb://${offlineDb.name}/`;
  for (const part of Object.keys(parts)) {
    if (!part.startsWith(prefix)) continue;
    const table = part.slice(prefix.length, part.indexOf('/', prefix.length));
    if (!UNRELATED_TABLES.has(table)) return true;
  }
  return false;
}

// Fired when a transaction commits, before whoever awaited it resumes, and for other pages' writes.
Dexie.on('storagemutated', (parts: ObservabilitySet) => {
  if (countsAsRowWrite(parts)) writes += 1;
});

function nothingCanBeDue(): boolean {
  if (quiet === null || quiet.writes !== writes) return false;
  if (quiet.zone === null) return true;
  try {
    return localDate(Date.now(), quiet.zone) <= quiet.date;
  } catch {
    return false;
  }
}

/**
 * Single flight: a call while one runs returns at once, and the next tick picks up whatever the
 * running one did not see. A due item whose action fails is left for the next run and does not
 * hold back the others; the run then fails with the first failure.
 *
 * A run reads the row only when something may have come due since the last one found nothing;
 * `fresh` reads it regardless.
 */
export async function releaseDueItems(options: { fresh?: boolean } = {}): Promise<void> {
  if (releaseRunning) return;
  if (!options.fresh && nothingCanBeDue()) return;
  releaseRunning = true;
  quiet = null;
  const seen = writes;
  const failures: unknown[] = [];
  // Each landing is uploaded like any other action.
  const attempt = (run: () => Promise<unknown>) =>
    run().then(
      () => void requestPush(),
      (error: unknown) => void failures.push(error),
    );
  try {
    const row = await activeWorkspaceRow();
    if (!row || !row.local.configured) {
      // Setting up, unlocking or switching rows is a write.
      quiet = { writes: seen, zone: null };
      return;
    }
    const now = new Date().toISOString();
    // Both lists come from the document as read here: landing the planned actions first does
    // not change which schedules are due.
    const document = row.local;
    const schedules = dueSchedules(document, now);
    const actionsDue = dueActions(document, now).length > 0;
    if (!actionsDue && schedules.length === 0) {
      quiet = { writes: seen, zone: document.timezone, date: localDate(now, document.timezone) };
      return;
    }
    if (actionsDue) await attempt(() => applyAction(row.id, { kind: 'planning-release' }));
    for (const schedule of schedules) {
      await attempt(() =>
        applyAction(row.id, {
          kind: 'schedule-release',
          scheduleId: schedule.id,
          scheduleVersion: schedule.version,
          occurrence: schedule.occurrence,
        }),
      );
    }
  } finally {
    releaseRunning = false;
  }
  if (failures.length > 0) throw failures[0];
}
