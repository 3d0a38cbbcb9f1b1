import { ensureLocalRows, keepLinkedTasks, openOfflineDb } from '@/store';
import { loadShellQuery, type ShellQuery } from './account-shell/status';
import { workspaceViewOf, type WorkspaceView } from './workspace/view';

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
  view: WorkspaceView | undefined;
}

/**
 * Prepares the device database and reads what the first screen shows. The entry starts it before
 * the page's first render, so the database work overlaps building the tree. It rejects only when
 * the database cannot be prepared; a failed first read leaves it to the live queries.
 */
export async function startLocalWorkspace(linkedTitles: string[]): Promise<FirstReads> {
  await openOfflineDb();
  await ensureLocalRows();
  try {
    await keepLinkedTasks(linkedTitles);
  } catch (failure) {
    console.warn('Could not keep the linked tasks', failure);
  }
  // One read serves both: the shell's query holds the active row the workspace view is made of.
  const shell = await loadShellQuery().catch(() => undefined);
  return { shell, view: workspaceViewOf(shell?.row) };
}
