import { attemptCount, type Task } from '@/domain';

export interface StackItem {
  id: string;
  title: string;
  completed: boolean;
  /** 1-based place of the task in the document's task list. */
  listNumber: number;
  /** Number of attempts of the task. */
  marks: number;
}

/** The stack rows for `ids` in their order; ids of no existing task are left out. */
export function stackItems(tasks: readonly Task[], ids: readonly string[]): StackItem[] {
  const index = new Map<string, number>();
  tasks.forEach((task, i) => index.set(task.id, i));
  const items: StackItem[] = [];
  for (const id of ids) {
    const i = index.get(id);
    const task = i === undefined ? undefined : tasks[i];
    if (!task || i === undefined) continue;
    items.push({
      id,
      title: task.title,
      completed: task.completed,
      listNumber: i + 1,
      marks: attemptCount(task),
    });
  }
  return items;
}
