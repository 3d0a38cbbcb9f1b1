import type { FocusSnapshot } from '@/desktop-contracts';
import {
  activeTaskId,
  nextTaskId,
  sessionStats,
  taskTotals,
  totalsWorthShowing,
  type WorkspaceDocument,
} from '@/domain';
import { stackItems } from '@/ui/focus-widgets';

export interface SnapshotInput {
  workspaceId: string;
  document: WorkspaceDocument;
  /** The provider's clock, for the crossed task's totals. */
  now: Date;
  /** The provider is saving, or a panel action is being applied. */
  busy: boolean;
  /** The focus screen holds unsaved follow-ups for this pass and task. */
  hasDraft: (passId: string | null, taskId: string | null) => boolean;
}

const titleOf = (document: WorkspaceDocument, id: string | null) =>
  id ? document.tasks.find((task) => task.id === id)?.title : undefined;

/** What the mini-focus panel sees of the current pass; null until the workspace is set up. */
export function focusSnapshot({ workspaceId, document, now, busy, hasDraft }: SnapshotInput): FocusSnapshot | null {
  if (!document.configured) return null;
  const pass = document.pass ?? null;
  const phase = pass?.phase ?? null;
  const taskId = activeTaskId(pass);
  const working = phase === 'focus' || phase === 'crossed';
  const totals = pass && phase === 'crossed' && taskId ? taskTotals(document, taskId, now.toISOString()) : null;
  return {
    workspaceId,
    passId: pass?.id ?? null,
    phase,
    taskId,
    title: titleOf(document, taskId) ?? '',
    elapsedSeconds: pass?.elapsedSeconds ?? 0,
    focusStartedAt: pass?.focusStartedAt ?? null,
    remaining: Math.max(0, (pass?.activeIndex ?? -1) + 1),
    queue: pass?.kind === 'queue',
    nextTitle: titleOf(document, nextTaskId(document)) ?? null,
    stack: pass && working ? stackItems(document.tasks, pass.dots.slice(0, pass.activeIndex + 1).reverse()) : [],
    totals: totals && totalsWorthShowing(totals) ? totals : null,
    session: sessionStats(document),
    busy,
    hasDraft: hasDraft(pass?.id ?? null, taskId),
  };
}
