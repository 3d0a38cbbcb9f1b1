// Lands what has come due on the active workspace: planned actions of a week that has begun and
// schedules whose day has come. Each landing is an ordinary action, so it is queued for the
// service like any other change, and a stale release (another device landed it first) does
// nothing in the reducer.
import { dueActions, dueSchedules } from '@/domain';
import { applyAction } from './apply';
import { requestPush } from './push';
import { activeWorkspaceRow } from './rows';

let releaseRunning = false;

/**
 * Single flight: a call while one runs returns at once, and the next tick picks up whatever the
 * running one did not see. A due item whose action fails is left for the next run and does not
 * hold back the others; the run then fails with the first failure.
 */
export async function releaseDueItems(): Promise<void> {
  if (releaseRunning) return;
  releaseRunning = true;
  const failures: unknown[] = [];
  // Each landing is uploaded like any other action.
  const attempt = (run: () => Promise<unknown>) =>
    run().then(
      () => void requestPush(),
      (error: unknown) => void failures.push(error),
    );
  try {
    const row = await activeWorkspaceRow();
    if (!row || !row.local.configured) return;
    const now = new Date().toISOString();
    // Both lists come from the document as read here: landing the planned actions first does
    // not change which schedules are due.
    const document = row.local;
    const schedules = dueSchedules(document, now);
    if (dueActions(document, now).length > 0) await attempt(() => applyAction(row.id, { kind: 'planning-release' }));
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
