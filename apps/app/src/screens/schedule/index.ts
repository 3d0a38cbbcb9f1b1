export { ScheduleEditor, type ScheduleEditorProps } from './ScheduleEditor';
export { CalendarIcon } from './ScheduleFields';
export { addDays, quickPicks, shortDateLabel, type QuickPick } from './scheduleDates';
export { comingUpGroupLabel, comingUpSchedules, type ComingUpEntry } from './comingUp';
