// The main window's half of quick add: it tells the shell where a capture goes, and applies the
// captures the shell relays from the panel, answering each exactly once.
import type { CaptureContext, CaptureRequest, ResultMessage } from '../../desktop-contracts';
import type { WorkspaceAction, WorkspaceDocument } from '../../domain';
import type { SessionRecord, WorkspaceRow } from '../../store';

export const WORKSPACE_CHANGED = 'Workspace changed. Review the destination and try again.';
export const CAPTURE_FAILED = 'Could not save this task.';

/** Where quick add saves: the active row, named as the user knows it; null without one. */
export function captureContextOf(
  row: Pick<WorkspaceRow, 'id' | 'accountId' | 'local'> | undefined,
  session: SessionRecord | undefined,
): CaptureContext | null {
  if (!row) return null;
  const name = row.accountId ? session?.user?.name || 'Your account' : 'On this device';
  return { workspaceId: row.id, name, configured: row.local.configured, timezone: row.local.timezone };
}

/** The one action a relayed capture becomes. */
export function captureAction(request: CaptureRequest, newId: () => string): WorkspaceAction {
  if ('entries' in request) {
    return {
      kind: 'capture-mixed',
      entries: request.entries.map((entry) => ({
        id: newId(),
        title: entry.title,
        ...(entry.rule ? { rule: entry.rule } : {}),
      })),
    };
  }
  return {
    kind: 'capture',
    drafts: [request.note === undefined ? { title: request.title } : { title: request.title, note: request.note }],
  };
}

export interface CaptureDeps {
  activeRow: () => Promise<WorkspaceRow | undefined>;
  run: (workspaceId: string, action: WorkspaceAction) => Promise<WorkspaceDocument>;
  newId: () => string;
}

/** Applies one capture to the workspace the main window has open now; never throws. */
export async function applyCapture(request: CaptureRequest, deps: CaptureDeps): Promise<ResultMessage> {
  try {
    // The context the panel saw may be stale: the destination is checked again here.
    const row = await deps.activeRow();
    if (!row || !row.local.configured || row.id !== request.workspaceId)
      return { id: request.id, error: WORKSPACE_CHANGED };
    await deps.run(row.id, captureAction(request, deps.newId));
    return { id: request.id };
  } catch (failure) {
    return { id: request.id, error: failure instanceof Error ? failure.message : CAPTURE_FAILED };
  }
}
