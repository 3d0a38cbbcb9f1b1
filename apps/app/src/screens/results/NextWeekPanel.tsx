import { CircleIcon, PlusIcon } from 'lucide-react';
import type { Task } from '@/domain';
import { MonoCaption } from '@/app/PageHeader';
import { Button } from '@/ui';

const SHOWN_OPEN_TASKS = 3;

/** The open tasks that carry into next week, and the way to add more at the end. */
export function NextWeekPanel({ tasks, onAdd }: { tasks: readonly Task[]; onAdd: () => void }) {
  const open = tasks.filter((task) => !task.completed);
  return (
    <aside aria-label="Next week" className="flex flex-col gap-3">
      <MonoCaption>Add next week’s tasks</MonoCaption>
      <p className="text-sm text-muted-foreground">Open tasks carry forward; new tasks go to the end.</p>
      <div className="flex flex-col gap-3 rounded-xl border border-border p-4">
        <MonoCaption>{`${open.length} open tasks · kept`}</MonoCaption>
        {open.length > 0 && (
          <ul className="flex flex-col gap-2">
            {open.slice(0, SHOWN_OPEN_TASKS).map((task) => (
              <li key={task.id} className="flex items-center gap-2 text-sm">
                <CircleIcon aria-hidden className="size-3 shrink-0 text-muted-foreground" />
                <span className="min-w-0 truncate">{task.title}</span>
              </li>
            ))}
          </ul>
        )}
        <Button variant="outline" className="w-full" onClick={onAdd}>
          <PlusIcon data-icon="inline-start" />
          Add to the end
        </Button>
      </div>
    </aside>
  );
}
