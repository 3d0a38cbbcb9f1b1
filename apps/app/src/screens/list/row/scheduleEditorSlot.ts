import { createContext, type ComponentType } from 'react';
import type { Schedule, Task } from '@/domain';

export interface RowScheduleEditorProps {
  task: Task;
  /** The task's active schedule, when it has one. */
  schedule?: Schedule;
  onClose: () => void;
}

/**
 * The schedule editor a row opens from "Not now". The schedule screen provides it; rows take it
 * from here so the row module does not depend on that screen.
 */
export const RowScheduleEditorContext = createContext<ComponentType<RowScheduleEditorProps> | null>(null);
