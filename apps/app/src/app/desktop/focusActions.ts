import type { ResultMessage } from '@/desktop-contracts';
import {
  focusActionToRun,
  parseFocusAction,
  resultMessage,
  type FocusGuard,
  type WorkspaceAction,
  type WorkspaceDocument,
} from '@/domain';
import { activeWorkspaceRow, runAction, type WorkspaceRow } from '@/store';
import { hasFocusDraft } from '../capture/focusDraft';

export const SAVING_WAIT = 'Please wait for saving to finish.';
export const FINISH_FOLLOW_UPS = 'Finish your follow-ups in Quorvanel first.';
export const WORKSPACE_CHANGED = 'Workspace changed. Review the focused task.';
export const COULD_NOT_SAVE_TASK = 'Could not save this task.';

/** What applying a panel action needs from the window; the real store and page by default. */
export interface FocusActionEnv {
  /** The page is inert (an update is being prepared) or the provider is saving. */
  saving: () => boolean;
  hasDraft: (passId: string, taskId: string) => boolean;
  loadRow: () => Promise<Pick<WorkspaceRow, 'id' | 'local'> | undefined>;
  run: (workspaceId: string, action: WorkspaceAction, guard: FocusGuard) => Promise<WorkspaceDocument>;
}

export const storeFocusActionEnv = (providerBusy: () => boolean): FocusActionEnv => ({
  saving: () => (typeof document !== 'undefined' && document.body.inert) || providerBusy(),
  hasDraft: hasFocusDraft,
  loadRow: activeWorkspaceRow,
  run: runAction,
});

/**
 * Applies one relayed panel action and answers {id} or {id, error}. Never throws: every failure
 * becomes the answer's text, so the panel always hears back exactly once.
 */
export async function applyFocusAction(
  request: { id: string } & Record<string, unknown>,
  env: FocusActionEnv,
): Promise<ResultMessage> {
  try {
    const action = parseFocusAction(request);
    if (env.saving()) return resultMessage(request.id, SAVING_WAIT);
    if (action.kind === 'advance' && env.hasDraft(action.passId, action.taskId)) {
      return resultMessage(request.id, FINISH_FOLLOW_UPS);
    }
    const row = await env.loadRow();
    if (!row || row.id !== action.workspaceId) return resultMessage(request.id, WORKSPACE_CHANGED);
    const { action: step, guard } = focusActionToRun(row.local, action);
    await env.run(row.id, step, guard);
    return resultMessage(request.id);
  } catch (failure) {
    return resultMessage(request.id, failure instanceof Error ? failure.message : COULD_NOT_SAVE_TASK);
  }
}
