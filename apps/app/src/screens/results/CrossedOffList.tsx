import { Fragment } from 'react';
import type { CrossedOffEntry, Task } from '@/domain';
import { Button } from '@/ui';
import { crossedOffRows } from './figures';

export interface CrossedOffListProps {
  entries: readonly CrossedOffEntry[];
  zone: string;
  onFollowUps: (taskId: string) => void;
}

function CrossedOffRowView({
  task,
  workedOn,
  onFollowUps,
}: {
  task: Task;
  workedOn: boolean;
  onFollowUps: () => void;
}) {
  return (
    <li data-task={task.id} className="flex items-start justify-between gap-3 py-2">
      <div className="min-w-0">
        <p className="text-sm text-muted-foreground line-through">{task.title}</p>
        <p className="text-xs text-muted-foreground">{workedOn ? 'Worked on' : 'Finished'}</p>
      </div>
      {task.completed && (
        <Button variant="ghost" size="sm" onClick={onFollowUps}>
          Add follow-ups
        </Button>
      )}
    </li>
  );
}

/** Every attempt of the period, newest first, grouped under the local day it happened. */
export function CrossedOffList({ entries, zone, onFollowUps }: CrossedOffListProps) {
  return (
    <section aria-labelledby="results-crossed-off" className="flex flex-col gap-2">
      <h2 id="results-crossed-off" className="text-lg font-semibold tracking-tight">
        Crossed-off tasks
      </h2>
      {entries.length === 0 ? (
        <p className="text-sm text-muted-foreground">No tasks crossed off in this period.</p>
      ) : (
        <ul className="flex flex-col">
          {crossedOffRows(entries, zone).map(({ entry, day }) => (
            <Fragment key={entry.event.id}>
              {day && (
                <li data-day className="pt-3 font-mono text-[11px] text-muted-foreground">
                  {day}
                </li>
              )}
              <CrossedOffRowView
                task={entry.task}
                workedOn={entry.event.workedOn}
                onFollowUps={() => onFollowUps(entry.event.taskId)}
              />
            </Fragment>
          ))}
        </ul>
      )}
    </section>
  );
}
