import { ensureLocalRows, keepLinkedTasks, openOfflineDb } from '@/store';
import { loadGuestSummary, loadShellQuery, type GuestSummary, type ShellQuery } from './account-shell/status';
import { markStart } from './startMarks';
import { loadWorkspaceView, type WorkspaceView } from './workspace/view';

/** Task titles carried in the address ("?task=…"), removed from it so a reload does not add them again. */
export function takeLinkedTasks(): string[] {
  const url = new URL(window.location.href);
  const titles = url.searchParams.getAll('task');
  if (titles.length > 0) {
    url.searchParams.delete('task');
    window.history.replaceState(window.history.state, '', url);
  }
  return titles;
}

/** What the first screen shows, read by the start-up so the first render needs no query of its own. */
export interface FirstReads {
  shell: ShellQuery | undefined;
  /** Read only for a signed-in user, the one the combine offer is for. */
  guest: GuestSummary | undefined;
  view: WorkspaceView | undefined;
}

/**
 * Prepares the device database and reads what the first screen shows. The entry starts it before
 * the page's first render, so the database work overlaps building the tree. It rejects only when
 * the database cannot be prepared; a failed first read leaves it to the live queries.
 */
export async function startLocalWorkspace(linkedTitles: string[]): Promise<FirstReads> {
  await openOfflineDb();
  markStart('database');
  await ensureLocalRows();
  try {
    await keepLinkedTasks(linkedTitles);
  } catch (failure) {
    console.warn('Could not keep the linked tasks', failure);
  }
  // Side by side: the shell reads a few fields of the active row, the view its local copy.
  const [shell, view] = await Promise.all([
    loadShellQuery().catch(() => undefined),
    loadWorkspaceView().catch(() => undefined),
  ]);
  const guest = shell?.s.user ? await loadGuestSummary().catch(() => undefined) : undefined;
  markStart('reads');
  return { shell, guest, view };
}
