import type { Task } from '@/domain';
import { cn } from '@/ui';
import { useLongPress } from '@/screens/list/gestures';

export interface UpNextRowProps {
  task: Task;
  picked: boolean;
  age: string;
  disabled: boolean;
  onPick: () => void;
}

/** A candidate waiting below the card; holding it picks it at once, a plain click does nothing. */
export function UpNextRow({ task, picked, age, disabled, onPick }: UpNextRowProps) {
  const longPress = useLongPress(disabled || task.completed, onPick);
  return (
    <li
      data-task-id={task.id}
      className="flex min-h-10 items-center gap-3 select-none [-webkit-touch-callout:none]"
      {...longPress}
    >
      <span
        aria-hidden="true"
        className={cn('size-2.5 shrink-0 rounded-full border border-primary', picked && 'bg-primary')}
      />
      <span className={cn('min-w-0 flex-1 truncate', task.completed && 'line-through text-muted-foreground')}>
        {task.title}
      </span>
      <span className="w-8 shrink-0 text-right font-mono text-[11px] text-muted-foreground">{age}</span>
    </li>
  );
}
