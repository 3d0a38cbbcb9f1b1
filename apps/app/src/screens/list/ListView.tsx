import { Fragment, memo, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import {
  ageLabel,
  daySeparatorLabel,
  expandTrails,
  followUpChains,
  localDate,
  workedOnCounts,
  type ListRow,
  type Task,
  type WorkspaceDocument,
} from '@/domain';
import { useWorkspace } from '@/app/workspace';
import { ListFollowUps } from '@/app/capture';
import { TaskRow, TaskRowsProvider } from './row';
import { FollowUpNotice, type FollowUpNoticeState } from './FollowUpNotice';
import { useHideEarlierAttempts } from './preferences';

export interface ListViewProps {
  tasks: Task[];
  dotted?: readonly string[];
  showCrossedOff: boolean;
  onPick?: (taskId: string) => void;
}

const NO_DOTS: readonly string[] = [];

export interface ListEntry {
  row: ListRow;
  hidden: boolean;
  /** The local date to mark before this row, when it starts a new day among the visible rows. */
  separator?: string;
}

/** Which rows show, and where the day separators go (over the visible rows only). */
export function listEntries(
  rows: readonly ListRow[],
  options: { showCrossedOff: boolean; hideEarlierAttempts: boolean; timezone: string },
): ListEntry[] {
  let previous: string | undefined;
  return rows.map((row) => {
    const hidden = (row.completed && !options.showCrossedOff) || (Boolean(row.trail) && options.hideEarlierAttempts);
    if (hidden) return { row, hidden };
    const day = localDate(row.arrivedAt ?? row.createdAt, options.timezone);
    const entry: ListEntry = day !== previous ? { row, hidden, separator: day } : { row, hidden };
    previous = day;
    return entry;
  });
}

function focusTitleButton(rowId: string) {
  requestAnimationFrame(() => {
    for (const element of document.querySelectorAll<HTMLElement>('[data-task-id]')) {
      if (element.dataset.taskId !== rowId) continue;
      element.querySelector<HTMLElement>('button[aria-expanded]')?.focus();
      return;
    }
  });
}

function rowElement(taskId: string): HTMLElement | undefined {
  for (const element of document.querySelectorAll<HTMLElement>('[data-task-id]')) {
    if (element.dataset.taskId === taskId) return element;
  }
  return undefined;
}

interface RowHandlers {
  pick: () => void;
  followUp: () => void;
}

// Made outside the component on purpose: a closure made while rendering keeps that render's whole
// scope (the tasks, rows, ages and chains of that moment) alive for as long as the row lives.
function rowHandlers(
  rowId: string,
  pick: { current: ((taskId: string) => void) | undefined },
  openEditor: (rowId: string) => void,
): RowHandlers {
  return { pick: () => pick.current?.(rowId), followUp: () => openEditor(rowId) };
}

/**
 * The week's list. On a long list an action must touch only the rows it changed: every prop a row
 * gets is stable while its task is (its handlers are made once per row id, its labels are strings).
 */
export const ListView = memo(function ListView({ tasks, dotted = NO_DOTS, showCrossedOff, onPick }: ListViewProps) {
  const { workspace, now } = useWorkspace();
  const hideEarlierAttempts = useHideEarlierAttempts();
  const [editorRowId, setEditorRowId] = useState<string | null>(null);
  const [notice, setNotice] = useState<FollowUpNoticeState | null>(null);
  const timezone = workspace.timezone;
  const today = localDate(now, timezone);
  const nowIso = now.toISOString();

  // The chains change with the list, the zone or the day, not with every tick of the clock.
  const workspaceRef = useRef(workspace);
  workspaceRef.current = workspace;
  const nowRef = useRef(nowIso);
  nowRef.current = nowIso;
  const allTasks = workspace.tasks;
  // eslint-disable-next-line react-hooks/exhaustive-deps -- the refs are read when these change
  const chains = useMemo(() => followUpChains(workspaceRef.current, nowRef.current), [allTasks, timezone, today]);
  const worked = useMemo(() => workedOnCounts({ tasks: allTasks }), [allTasks]);
  const rows = useMemo(() => expandTrails(tasks), [tasks]);
  const entries = useMemo(
    () => listEntries(rows, { showCrossedOff, hideEarlierAttempts, timezone }),
    [rows, showCrossedOff, hideEarlierAttempts, timezone],
  );
  const ages = useMemo(() => {
    const byRow = new Map<string, string>();
    for (const row of rows) byRow.set(row.id, ageLabel(row.firstWritten, timezone, nowIso));
    return byRow;
  }, [rows, timezone, nowIso]);

  // The latest onPick, called through handlers that stay the same for a row's whole life.
  const pickRef = useRef(onPick);
  pickRef.current = onPick;
  const handlers = useRef(new Map<string, RowHandlers>());
  const handlersOf = (rowId: string): RowHandlers => {
    let found = handlers.current.get(rowId);
    if (!found) {
      found = rowHandlers(rowId, pickRef, setEditorRowId);
      handlers.current.set(rowId, found);
    }
    return found;
  };

  const editorRow = editorRowId ? rows.find((row) => row.id === editorRowId) : undefined;
  const closeEditor = useCallback(() => {
    setEditorRowId((open) => {
      if (open) focusTitleButton(open);
      return null;
    });
  }, []);
  // The editor belongs to a crossed-off row; it goes when its row is reopened or removed.
  useEffect(() => {
    if (editorRowId && (!editorRow || !editorRow.completed)) closeEditor();
  }, [editorRowId, editorRow, closeEditor]);

  const saved = (document: WorkspaceDocument) => {
    const batch = document.captureBatches.find((b) => b.id === document.captureBatchId);
    closeEditor();
    if (!batch) return;
    setNotice({ batchId: batch.id, count: batch.taskIds.length });
    const first = batch.taskIds[0];
    if (first) {
      requestAnimationFrame(() => rowElement(first)?.scrollIntoView({ block: 'center', behavior: 'instant' }));
    }
  };

  const allCrossed = tasks.length > 0 && !showCrossedOff && tasks.every((task) => task.completed);
  const dots = useMemo(() => new Set(dotted), [dotted]);

  const body: ReactNode = entries.map(({ row, hidden, separator }) => {
    const owner = row.trail?.task ?? row;
    const handler = handlersOf(row.id);
    return (
      <Fragment key={row.id}>
        {separator && (
          <li className="flex items-center gap-3 pt-5 pb-1">
            <time
              dateTime={separator}
              className="font-mono text-[10px] tracking-[0.08em] text-muted-foreground uppercase"
            >
              {daySeparatorLabel(row.arrivedAt ?? row.createdAt, timezone, nowIso)}
            </time>
            <span aria-hidden="true" className="h-px flex-1 bg-border" />
          </li>
        )}
        <TaskRow
          task={row}
          hidden={hidden}
          dotted={dots.has(row.id)}
          age={ages.get(row.id) ?? ''}
          chain={chains.get(owner.id)}
          superseded={Boolean(row.trail)}
          workedOn={row.trail ? 0 : (worked.get(row.id) ?? 0)}
          onPick={onPick ? handler.pick : undefined}
          onFollowUp={handler.followUp}
          editor={
            editorRow && editorRow.id === row.id && editorRow.completed ? (
              <ListFollowUps task={editorRow} hidden={hidden} onClose={closeEditor} onSaved={saved} />
            ) : undefined
          }
        />
      </Fragment>
    );
  });

  return (
    <TaskRowsProvider>
      <ul className="flex flex-col">{body}</ul>
      {allCrossed && <p className="mt-4 text-sm text-muted-foreground">All tasks are crossed off.</p>}
      {notice && <FollowUpNotice notice={notice} onClose={() => setNotice(null)} />}
    </TaskRowsProvider>
  );
});
