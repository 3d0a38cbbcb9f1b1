export { CaptureDialog, type CaptureDialogProps } from './CaptureDialog';
export { ListFollowUps, type ListFollowUpsProps } from './ListFollowUps';
export { OutcomeToggle, type OutcomeToggleProps, type FollowUpOutcome } from './OutcomeToggle';
export { TaskListEditor, type TaskListEditorProps } from './TaskListEditor';
export { emptyDraft, normaliseDrafts, type TaskDraft } from './drafts';
export { registerFocusDraft, hasFocusDraft, FOCUS_DRAFT_EVENT } from './focusDraft';
