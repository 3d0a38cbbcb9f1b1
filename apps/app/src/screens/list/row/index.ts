export { TaskRow, type TaskRowProps, arrivalLabel, originTitleOf } from './TaskRow';
export { removeActionOf } from './useTaskRowState';
export { TaskRowsProvider } from './rowState';
export { NoteIndicator, countChecklist, hasNote } from './NoteIndicator';
export { TaskDetailsDialog, putFirstLabel } from './TaskDetailsDialog';
export { RemoveDialog } from './RemoveDialog';
export { InlineRename, type InlineRenameProps } from './InlineRename';
export { RowScheduleEditorContext, type RowScheduleEditorProps } from './scheduleEditorSlot';
