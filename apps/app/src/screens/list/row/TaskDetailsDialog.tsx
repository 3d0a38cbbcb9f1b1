import type { FormEvent } from 'react';
import { localDate, type Task } from '@/domain';
import {
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  Input,
  SHEET_QUERY,
  useMediaQuery,
} from '@/ui';
import { LazyNoteEditor } from '@/ui/note';
import { dialogPlacement } from './sheet';
import { limitCodePoints } from '@/ui/textLimit';

export interface TaskDetailsDialogProps {
  task: Task;
  open: boolean;
  draft: string;
  onDraft: (title: string) => void;
  busy: boolean;
  timezone: string;
  age: string;
  /** Title of the task (or attempt) this one follows up; none when the origin task is gone. */
  originTitle?: string;
  /** Another open task that is put first. */
  firstTask?: Task;
  /** Whether this task may be put first now. */
  canPutFirst: boolean;
  onCancel: () => void;
  onSave: () => void;
  onNote: (note: string) => void;
  onPutFirst: () => void;
  onNotNow: () => void;
}

export function putFirstLabel(task: Task, firstTask: Task | undefined): string {
  if (task.putFirstAt) return 'Undo first up';
  if (firstTask) return `“${firstTask.title}” is first`;
  return 'Do it first';
}

/** Edit a task's title and note, see its facts, put it first or send it away for now. */
export function TaskDetailsDialog(props: TaskDetailsDialogProps) {
  const { task, open, draft, busy, firstTask } = props;
  const sheet = useMediaQuery(SHEET_QUERY);
  const placement = dialogPlacement(sheet, 'sm:max-w-[460px]');
  const isFirst = Boolean(task.putFirstAt);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    props.onSave();
  };

  return (
    <Dialog open={open} onOpenChange={(next) => !next && props.onCancel()}>
      <DialogContent positioning={placement.positioning} className={placement.className}>
        <DialogHeader>
          <DialogTitle>Task details</DialogTitle>
          <DialogDescription>Edit this task or choose when to come back to it.</DialogDescription>
        </DialogHeader>
        <form onSubmit={submit} className="flex min-w-0 flex-col gap-4">
          <Input
            aria-label="Task title"
            value={draft}
            required
            disabled={busy}
            onChange={(event) => props.onDraft(limitCodePoints(event.target.value))}
          />
          <LazyNoteEditor
            // One editor for every task's details (see keptEditor): loading a note into it costs far
            // less than building one each time a dialog opens.
            keep="task-details"
            value={task.note ?? ''}
            onCommit={(text) => {
              if (text !== (task.note ?? '')) props.onNote(text);
            }}
            className="max-h-[40dvh] overflow-y-auto"
          />
          <dl className="grid grid-cols-[auto_1fr] gap-x-2 gap-y-1 text-xs text-muted-foreground">
            <dt>Added: </dt>
            <dd>{localDate(task.createdAt, props.timezone)}</dd>
            <dt>Age: </dt>
            <dd>{props.age}</dd>
            {props.originTitle !== undefined && (
              <>
                <dt>Follow-up to: </dt>
                <dd className="min-w-0 truncate">{props.originTitle}</dd>
              </>
            )}
          </dl>
          <div className="grid grid-cols-2 gap-2">
            <Button
              type="button"
              variant="outline"
              disabled={busy || (!isFirst && !props.canPutFirst)}
              onClick={props.onPutFirst}
              className="min-w-0"
            >
              <span className="truncate">{putFirstLabel(task, firstTask)}</span>
            </Button>
            <Button type="button" variant="outline" disabled={busy} onClick={props.onNotNow}>
              Not now
            </Button>
          </div>
          <DialogFooter className="mx-0 mb-0 rounded-none border-t-0 bg-transparent p-0">
            <Button type="button" variant="ghost" disabled={busy} onClick={props.onCancel}>
              Cancel
            </Button>
            <Button type="submit" disabled={busy || draft.trim() === ''}>
              Save
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
