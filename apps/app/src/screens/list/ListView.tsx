import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { observeWindowOffset, useWindowVirtualizer } from '@tanstack/react-virtual';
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
import { registerList, revealRow, rowElement } from './reveal';

export interface ListViewProps {
  tasks: Task[];
  dotted?: readonly string[];
  showCrossedOff: boolean;
  onPick?: (taskId: string) => void;
}

const NO_DOTS: readonly string[] = [];

function focusTitleButton(rowId: string) {
  requestAnimationFrame(() => rowElement(rowId)?.querySelector<HTMLElement>('button[aria-expanded]')?.focus());
}

/** One element of the windowed list: a day separator, or a row (hidden rows take no room). */
interface ListItem {
  key: string;
  row: ListRow;
  hidden: boolean;
  /** A day separator, before its row: the local date it marks. */
  day?: string;
  /** A shown row's position among the shown rows, from 1. */
  position?: number;
}

interface ListItems {
  items: ListItem[];
  /** Each row's index among the items. */
  indexOf: Map<string, number>;
  /** How many rows show. */
  shownCount: number;
}

/**
 * Which rows show, and where the day separators go (over the shown rows only). One pass and one
 * object per element: this runs over the whole list for every action.
 */
function listItems(
  rows: readonly ListRow[],
  options: { showCrossedOff: boolean; hideEarlierAttempts: boolean; timezone: string },
): ListItems {
  const items: ListItem[] = [];
  const indexOf = new Map<string, number>();
  let previous: string | undefined;
  let shownCount = 0;
  for (const row of rows) {
    const hidden = (row.completed && !options.showCrossedOff) || (Boolean(row.trail) && options.hideEarlierAttempts);
    if (hidden) {
      indexOf.set(row.id, items.length);
      items.push({ key: row.id, row, hidden });
      continue;
    }
    const day = localDate(row.arrivedAt ?? row.createdAt, options.timezone);
    if (day !== previous) items.push({ key: `day:${row.id}`, row, hidden, day });
    previous = day;
    shownCount += 1;
    indexOf.set(row.id, items.length);
    items.push({ key: row.id, row, hidden, position: shownCount });
  }
  return { items, indexOf, shownCount };
}

/** Sets or removes (null) an attribute, leaving one that already holds the value untouched. */
function setAttribute(element: Element, name: string, value: string | null): void {
  if (element.getAttribute(name) === value) return;
  if (value === null) element.removeAttribute(name);
  else element.setAttribute(name, value);
}

const ROW_HEIGHT = 48;
const SEPARATOR_HEIGHT = 44;
// Rows drawn beyond each edge of the view: Tab and the arrow keys move into them before they show.
const OVERSCAN = 12;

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
      requestAnimationFrame(() => {
        const row = rowElement(first);
        if (row) row.scrollIntoView({ block: 'center', behavior: 'instant' });
        else revealRow(first, 'center');
      });
    }
  };

  const allCrossed = tasks.length > 0 && !showCrossedOff && tasks.every((task) => task.completed);
  const dots = useMemo(() => new Set(dotted), [dotted]);

  // Only the rows near the view are in the document: on a long list every style, layout or paint
  // pass over all of them costs more than the action that caused it.
  const { items, indexOf, shownCount } = useMemo(
    () => listItems(rows, { showCrossedOff, hideEarlierAttempts, timezone }),
    [rows, showCrossedOff, hideEarlierAttempts, timezone],
  );
  const itemsRef = useRef(items);
  itemsRef.current = items;
  const indexOfRef = useRef(indexOf);
  indexOfRef.current = indexOf;
  const listRef = useRef<HTMLUListElement>(null);
  const [scrollMargin, setScrollMargin] = useState(0);
  const measured = useRef(new WeakSet<Element>());
  // The virtualizer's handler of the page's scroll, told at once of a scroll the list makes itself.
  const offsetMoved = useRef<((offset: number, isScrolling: boolean) => void) | null>(null);
  const virtual = useWindowVirtualizer({
    count: items.length,
    estimateSize: (index) => {
      const item = itemsRef.current[index];
      if (!item || item.hidden) return 0;
      return item.day !== undefined ? SEPARATOR_HEIGHT : ROW_HEIGHT;
    },
    getItemKey: (index) => itemsRef.current[index]?.key ?? index,
    overscan: OVERSCAN,
    scrollMargin,
    observeElementOffset: (instance, moved) => {
      offsetMoved.current = moved;
      return observeWindowOffset(instance, moved);
    },
  });
  const shown = virtual.getVirtualItems();

  // Where the list starts on the page, and what each drawn element is: its index for measuring,
  // its position among the shown rows for assistive technology (which cannot count the rows that
  // are not drawn). Set here, not as props, so that a new row does not re-render every other.
  // After every render: the drawn rows change with it. The margin is set only when it moved.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list) return;
    // Written before anything is read, and only where they changed: a write after a read of the
    // layout makes the next read lay the page out again.
    const drawn: HTMLElement[] = [];
    for (const element of list.children) {
      if (!(element instanceof HTMLElement)) continue;
      const id = element.dataset.taskId;
      if (id !== undefined) {
        const index = indexOf.get(id);
        if (index === undefined) continue;
        setAttribute(element, 'data-index', String(index));
        const position = items[index]!.position;
        setAttribute(element, 'aria-posinset', position === undefined ? null : String(position));
        setAttribute(element, 'aria-setsize', position === undefined ? null : String(shownCount));
      } else if (element.dataset.index === undefined) continue;
      if (!measured.current.has(element)) drawn.push(element);
    }
    const top = list.getBoundingClientRect().top + window.scrollY;
    if (Math.abs(top - scrollMargin) >= 1) setScrollMargin(top);
    // Measured once as they come; the virtualizer watches their size from then on.
    for (const element of drawn) {
      measured.current.add(element);
      virtual.measureElement(element);
    }
  });

  // The page scrolls to rows out of the view through the list.
  useEffect(
    () =>
      registerList((taskId, align, settled) => {
        const index = indexOfRef.current.get(taskId);
        if (index === undefined) return false;
        virtual.scrollToIndex(index, { align, onSettled: settled });
        // The scroll event comes with the next frame: the rows at the new place are drawn now, so no
        // frame shows the page moved with the rows still missing.
        if (window.scrollY !== virtual.scrollOffset) offsetMoved.current?.(window.scrollY, true);
        return true;
      }),
    [virtual],
  );

  const body: ReactNode = shown.map(({ index }) => {
    const { row, hidden, day } = items[index]!;
    if (day !== undefined) {
      return (
        <li key={`day:${row.id}`} data-index={index} className="flex items-center gap-3 pt-5 pb-1">
          <time dateTime={day} className="font-mono text-[10px] tracking-[0.08em] text-muted-foreground uppercase">
            {daySeparatorLabel(row.arrivedAt ?? row.createdAt, timezone, nowIso)}
          </time>
          <span aria-hidden="true" className="h-px flex-1 bg-border" />
        </li>
      );
    }
    const owner = row.trail?.task ?? row;
    const handler = handlersOf(row.id);
    return (
      <TaskRow
        key={row.id}
        task={row}
        hidden={hidden}
        dotted={dots.has(row.id)}
        // Counted for the drawn rows only: a label is text, so an unchanged age keeps the row as it is.
        age={ageLabel(row.firstWritten, timezone, nowIso)}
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
    );
  });
  const before = shown.length > 0 ? shown[0]!.start - scrollMargin : 0;
  const after = shown.length > 0 ? virtual.getTotalSize() - (shown[shown.length - 1]!.end - scrollMargin) : 0;

  return (
    <TaskRowsProvider>
      <ul ref={listRef} className="flex flex-col" style={{ paddingTop: before, paddingBottom: after }}>
        {body}
      </ul>
      {allCrossed && <p className="mt-4 text-sm text-muted-foreground">All tasks are crossed off.</p>}
      {notice && <FollowUpNotice notice={notice} onClose={() => setNotice(null)} />}
    </TaskRowsProvider>
  );
});
