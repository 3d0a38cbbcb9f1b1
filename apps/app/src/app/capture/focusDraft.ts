// Which focused task holds unsaved follow-ups in this window. The focus screen writes it;
// the mini-focus relay reads it so that an answer from the panel cannot skip past them.

export const FOCUS_DRAFT_EVENT = 'quorv-focus-draft';

interface FocusDraftRecord {
  passId: string | null;
  taskId: string | null;
  dirty: boolean;
}

let record: FocusDraftRecord = { passId: null, taskId: null, dirty: false };

export function registerFocusDraft(passId: string | null, taskId: string | null, dirty: boolean): void {
  record = { passId, taskId, dirty };
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(FOCUS_DRAFT_EVENT));
}

export function hasFocusDraft(passId: string | null, taskId: string | null): boolean {
  return record.dirty && record.passId === passId && record.taskId === taskId;
}
