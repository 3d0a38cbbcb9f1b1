import { memo, useContext, type ReactNode, type RefObject } from 'react';
import { CornerLeftDown, Link2, Pencil } from 'lucide-react';
import { canPutFirst, type FollowUpChain, type ListRow, type Task } from '@/domain';
import { useWorkspace, useWorkspaceBusy } from '@/app/workspace';
import { Button, Tooltip, cn } from '@/ui';
import { CrossedText } from '@/ui/focus-widgets';
import { CrossHandle } from './CrossHandle';
import { FinishTarget } from './FinishTarget';
import { InlineRename } from './InlineRename';
import { NoteIndicator } from './NoteIndicator';
import { RemoveDialog } from './RemoveDialog';
import { RowScheduleEditorContext } from './scheduleEditorSlot';
import { TaskDetailsDialog } from './TaskDetailsDialog';
import { TaskRowsProvider, useHasRowState, useRowBusy, useRowState, useRowStateStore } from './rowState';
import { useTaskRowState } from './useTaskRowState';

export interface TaskRowProps {
  /** A task, or the trail row of one of its earlier attempts. */
  task: ListRow;
  dotted?: boolean;
  selected?: boolean;
  age: string;
  chain?: FollowUpChain;
  /** Replaces the default cross-off (the reel crosses its candidate its own way). */
  onCross?: () => Promise<unknown>;
  onFollowUp?: () => void;
  onPick?: () => void;
  editor?: ReactNode;
  hidden?: boolean;
  superseded?: boolean;
  workedOn?: number;
  renaming?: boolean;
  onRenaming?: (renaming: boolean) => void;
  commitRename?: RefObject<(() => Promise<void>) | null>;
}

export function arrivalLabel(kind: Task['arrivalKind']): string | null {
  if (!kind) return null;
  if (kind === 'back') return 'Back';
  if (kind === 'repeat') return '↻ Repeat';
  return 'Later';
}

/** Title of what a follow-up came from: the named attempt's title, else the origin task's. */
export function originTitleOf(task: Task, byId: ReadonlyMap<string, Task>): string | undefined {
  const origin = task.origin && byId.get(task.origin.taskId);
  if (!origin) return undefined;
  const attemptId = task.origin?.attemptId;
  const attempt = attemptId ? origin.attempts.find((a) => a.id === attemptId) : undefined;
  return attempt?.title ?? origin.title;
}

function ProgressBadge({
  task,
  superseded,
  workedOn,
  chain,
  children,
}: {
  task: ListRow;
  superseded: boolean;
  workedOn: number;
  chain?: FollowUpChain;
  children: number;
}) {
  const badge = 'inline-flex shrink-0 items-center gap-1 font-mono text-[11px] text-muted-foreground';
  if (superseded) {
    return (
      <span className={badge}>
        <CornerLeftDown aria-hidden="true" className="size-3" />
        Continued below
      </span>
    );
  }
  if (workedOn > 0) {
    return (
      <Tooltip content={`Worked on ${workedOn}× · ${chain?.days ?? 0} days`}>
        <span tabIndex={-1} className={badge}>{`Worked on ${workedOn}×`}</span>
      </Tooltip>
    );
  }
  if (chain) {
    return (
      <Tooltip content={`Chain of ${chain.size} tasks over ${chain.days} days`}>
        <span
          tabIndex={-1}
          role="img"
          aria-label={`Chain: ${chain.size} tasks, ${chain.days} days`}
          className={cn(badge, task.completed && children > 0 && 'sr-only')}
        >
          <Link2 aria-hidden="true" className="size-3" />
          {`${chain.days}D`}
        </span>
      </Tooltip>
    );
  }
  return null;
}

/** A crossed-off row's follow-up button: it alone follows `busy`, not the whole row. */
function FollowUpButton({ title, onFollowUp }: { title: string; onFollowUp: () => void }) {
  const busy = useRowBusy();
  const rows = useRowStateStore();
  return (
    <Button
      variant="ghost"
      size="xs"
      aria-label={`Add follow-ups to: ${title}`}
      disabled={busy}
      onClick={() => {
        if (!rows.state.busy) onFollowUp();
      }}
      className="hidden md:group-focus-within/row:inline-flex md:group-hover/row:inline-flex"
    >
      + Follow up
    </Button>
  );
}

/** The title button of a list row; a crossed-off row's is disabled while the workspace is busy. */
function TitleButton({
  title,
  completed,
  editorOpen,
  onOpen,
  children,
}: {
  title: string;
  completed: boolean;
  editorOpen: boolean;
  onOpen: () => void;
  children: ReactNode;
}) {
  const disabled = useRowState((state) => completed && state.busyShown);
  return (
    <button
      type="button"
      aria-label={title}
      aria-description={completed ? 'Add follow-ups to this crossed-off task' : undefined}
      aria-expanded={completed ? editorOpen : undefined}
      disabled={disabled}
      onClick={onOpen}
      className={cn(
        'min-w-0 flex-1 rounded-md py-2 text-left outline-none focus-visible:ring-[3px] focus-visible:ring-ring',
        completed && 'text-muted-foreground',
      )}
    >
      {children}
    </button>
  );
}

type DetailsProps = Omit<
  Parameters<typeof TaskDetailsDialog>[0],
  'busy' | 'timezone' | 'originTitle' | 'firstTask' | 'canPutFirst' | 'onNote'
>;

/** The details dialog with what it reads of the whole workspace; mounted once the row opens it. */
function RowDetails(props: DetailsProps) {
  const { run, workspace, taskIndex } = useWorkspace();
  const busy = useWorkspaceBusy();
  const { task, open } = props;
  const firstTask = open ? workspace.tasks.find((t) => t.id !== task.id && !t.completed && t.putFirstAt) : undefined;
  return (
    <TaskDetailsDialog
      {...props}
      busy={busy}
      timezone={workspace.timezone}
      originTitle={open ? originTitleOf(task, taskIndex.byId) : undefined}
      firstTask={firstTask}
      canPutFirst={open && canPutFirst(workspace, task.id)}
      onNote={(note) => void run({ kind: 'note', taskId: task.id, note })}
    />
  );
}

function RowRemoveDialog(props: Omit<Parameters<typeof RemoveDialog>[0], 'busy'>) {
  return <RemoveDialog {...props} busy={useRowState((state) => state.busy)} />;
}

function RowSchedule({ task, onClose }: { task: Task; onClose: () => void }) {
  const { activeSchedulesById } = useWorkspace();
  const ScheduleEditor = useContext(RowScheduleEditorContext);
  if (!ScheduleEditor) return null;
  return (
    <ScheduleEditor
      task={task}
      schedule={task.scheduleId ? activeSchedulesById.get(task.scheduleId) : undefined}
      onClose={onClose}
    />
  );
}

const sameChain = (a: FollowUpChain | undefined, b: FollowUpChain | undefined) =>
  a === b || (a !== undefined && b !== undefined && a.days === b.days && a.size === b.size);

// A trail row is rebuilt from its task and attempt whenever the list is; those two decide it.
const sameRow = (a: ListRow, b: ListRow) =>
  a === b || (a.trail !== undefined && b.trail?.task === a.trail.task && b.trail.attempt === a.trail.attempt);

function sameProps(a: TaskRowProps, b: TaskRowProps): boolean {
  for (const key of Object.keys({ ...a, ...b }) as (keyof TaskRowProps)[]) {
    if (key === 'task' ? sameRow(a.task, b.task) : key === 'chain' ? sameChain(a.chain, b.chain) : a[key] === b[key])
      continue;
    return false;
  }
  return true;
}

/**
 * One row of the week's list, or the choosing reel's current card. Rows re-render only when their
 * own props change: what they read of the workspace comes from the rows' own state (rowState).
 */
export const TaskRow = memo(function TaskRow(props: TaskRowProps) {
  // The list gives all its rows one provider; a row on its own (the reel's card) brings its own.
  if (useHasRowState()) return <RowBody {...props} />;
  return (
    <TaskRowsProvider>
      <RowBody {...props} />
    </TaskRowsProvider>
  );
}, sameProps);

function RowBody({
  task,
  dotted = false,
  selected = false,
  age,
  chain,
  onCross,
  onFollowUp,
  onPick,
  editor,
  hidden = false,
  superseded = false,
  workedOn = 0,
  renaming = false,
  onRenaming,
  commitRename,
}: TaskRowProps) {
  const row = useTaskRowState({ task, selected, onCross, onFollowUp, onPick, hidden, renaming, onRenaming });
  const { busy, saving, drag, details, removal } = row;
  const children = useRowState((state) => state.childCounts.get(task.id) ?? 0);
  const completed = task.completed;
  const progress = drag.progress;
  const titleText = <span>{row.title}</span>;

  let title: ReactNode;
  if (selected && renaming && commitRename) {
    title = (
      <div className="min-w-0 flex-1">
        <InlineRename task={task} commit={commitRename} onClose={row.closeRename} />
      </div>
    );
  } else if (selected) {
    const struck = (
      <CrossedText progress={saving ? 100 : progress} thickness={3}>
        {titleText}
      </CrossedText>
    );
    title = (
      <h2 className="min-w-0 flex-1 text-2xl font-semibold sm:text-[28px]">
        {onRenaming ? <span onClick={row.tapToRename}>{struck}</span> : struck}
      </h2>
    );
  } else {
    title = (
      <TitleButton title={row.title} completed={completed} editorOpen={Boolean(editor)} onOpen={row.openRow}>
        <CrossedText
          progress={completed || saving ? 100 : progress}
          thickness={2}
          secondProgress={completed ? progress : 0}
        >
          {titleText}
        </CrossedText>
      </TitleButton>
    );
  }

  const arrival = arrivalLabel(task.arrivalKind);
  const tag = 'shrink-0 font-mono text-[10px] uppercase';

  return (
    <>
      <li
        ref={row.rowRef}
        data-task-id={task.id}
        className={cn(
          'group/row relative flex min-h-12 items-center gap-2',
          hidden && 'hidden',
          selected ? 'choosing-candidate' : 'cursor-pointer -mx-1 px-1',
          row.pickable && '[-webkit-touch-callout:none]',
          superseded && 'opacity-45 focus-within:opacity-100',
          editor !== undefined && 'md:hidden',
        )}
        onClick={row.onRowClick}
        {...row.longPress}
      >
        <CrossHandle
          title={row.title}
          completed={completed}
          dotted={dotted && !selected}
          saving={saving}
          disabled={saving || details.open || renaming}
          drag={drag}
          onCross={row.cross}
        />
        {title}
        {!selected && <NoteIndicator note={task.note} />}
        {selected && onRenaming && !renaming && (
          <Tooltip content="Edit title (E)">
            <Button
              data-edit-title=""
              variant="ghost"
              size="icon-sm"
              aria-label={`Edit title: ${row.title}`}
              disabled={busy || saving}
              onClick={() => onRenaming(true)}
              className="opacity-0 group-hover/row:opacity-100 focus-visible:opacity-100 [@media(hover:none)]:sr-only"
            >
              <Pencil />
            </Button>
          </Tooltip>
        )}
        {!completed && task.putFirstAt && <span className={cn(tag, 'text-primary')}>First</span>}
        {arrival && <span className={cn(tag, 'text-muted-foreground')}>{arrival}</span>}
        {completed && onFollowUp && <FollowUpButton title={row.title} onFollowUp={onFollowUp} />}
        <ProgressBadge task={task} superseded={superseded} workedOn={workedOn} chain={chain}>
          {children}
        </ProgressBadge>
        <FinishTarget age={age} completed={completed} superseded={superseded} drag={drag} />
      </li>
      {editor !== undefined && <li className={cn(hidden && 'hidden')}>{editor}</li>}
      {!completed && details.mounted && (
        <RowDetails
          task={task}
          open={details.open}
          draft={details.draft}
          onDraft={details.setDraft}
          age={age}
          onCancel={details.cancel}
          onSave={details.save}
          onPutFirst={details.putFirst}
          onNotNow={details.notNow}
        />
      )}
      {row.schedule.open && <RowSchedule task={task} onClose={row.schedule.close} />}
      {completed && removal.mounted && (
        <RowRemoveDialog
          title={row.title}
          open={removal.open}
          saving={saving}
          onClose={removal.close}
          onRemove={removal.confirm}
        />
      )}
    </>
  );
}
