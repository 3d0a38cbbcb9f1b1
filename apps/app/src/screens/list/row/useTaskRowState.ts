import { useCallback, useEffect, useRef, useState, type MouseEvent } from 'react';
import type { ListRow, Task, WorkspaceAction } from '@/domain';
import { useMediaQuery } from '@/ui';
import { useDragToCross, useLongPress } from '../gestures';
import { useRowState, useRowStateStore } from './rowState';

// A click on these belongs to them, not to the row.
const OWN_CLICK = 'button, a, input, textarea, [contenteditable]:not([contenteditable="false"])';

/** The removal a row asks for: a trail row removes only its attempt. */
export function removeActionOf(task: ListRow): WorkspaceAction {
  return task.trail
    ? { kind: 'remove', taskId: task.trail.task.id, attemptId: task.trail.attempt.id }
    : { kind: 'remove', taskId: task.id };
}

export interface TaskRowStateProps {
  task: ListRow;
  selected: boolean;
  onCross?: () => Promise<unknown>;
  onFollowUp?: () => void;
  onPick?: () => void;
  hidden: boolean;
  renaming: boolean;
  onRenaming?: (renaming: boolean) => void;
}

/**
 * What a row is doing: crossing off or removing, its details, removal and schedule dialogs, the
 * title edited in them, its gestures, and the focus given back after the card's title editor.
 */
export function useTaskRowState({
  task,
  selected,
  onCross,
  onFollowUp,
  onPick,
  hidden,
  renaming,
  onRenaming,
}: TaskRowStateProps) {
  const rowState = useRowStateStore();
  const isBusy = () => rowState.state.busy;
  const accountId = useRowState((state) => state.accountId);
  // The running drag of this row, read when busy changes: only a row in a gesture (or the reel's
  // card, whose controls show busy) re-renders for it.
  const gesture = useRef(false);
  const busy = useRowState((state) => (selected || gesture.current) && state.busy);
  const hover = useMediaQuery('(hover: hover)');
  const [detailsOpen, setDetailsOpen] = useState(false);
  // Dialogs mount on first use and stay (so they can animate out); a row never opened has none.
  const [detailsMounted, setDetailsMounted] = useState(false);
  const [removeMounted, setRemoveMounted] = useState(false);
  const [scheduleOpen, setScheduleOpen] = useState(false);
  const [draft, setDraft] = useState(task.title);
  // A saved title shows at once, while the save waits behind the dialog's closing frames; from
  // then on the row's task says which title it has.
  const [renamed, setRenamed] = useState<{ title: string; from: string } | null>(null);
  const title = renamed && renamed.from === task.title ? renamed.title : task.title;
  useEffect(() => {
    if (renamed && renamed.from !== task.title) setRenamed(null);
  }, [renamed, task.title]);
  // The task as it stood when a save began: the row waits until it shows a newer one. The save's
  // own answer to the row can come a frame after the document that shows it.
  const [savingFrom, setSavingFrom] = useState<ListRow | Task | null>(null);
  const shownTask = task.trail?.task ?? task;
  const saving = savingFrom !== null && savingFrom === shownTask;
  const shown = useRef(shownTask);
  shown.current = shownTask;
  const [removeOpen, setRemoveOpen] = useState(false);
  const savingRef = useRef(false);
  const renameRunning = useRef(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const completed = task.completed;
  const pickable = Boolean(onPick) && !completed;
  // The row's gestures are off while it holds one of these.
  const blocked = busy || saving || detailsOpen || renaming || removeOpen || hidden;

  const startSaving = () => {
    savingRef.current = true;
    setSavingFrom(shown.current);
  };
  const stopSaving = () => {
    savingRef.current = false;
    if (mounted.current) setSavingFrom(null);
  };

  const cross = useCallback(async () => {
    if (rowState.state.busy || savingRef.current) return;
    if (completed) {
      setRemoveMounted(true);
      setRemoveOpen(true);
      return;
    }
    startSaving();
    try {
      if (onCross) await onCross();
      else await rowState.state.run({ kind: 'cross-list', taskId: task.id });
    } catch {
      // The owner of onCross reports its own failure; the row only stops waiting.
    } finally {
      stopSaving();
    }
  }, [rowState, completed, onCross, task.id]);

  const remove = async () => {
    if (isBusy() || savingRef.current) return;
    startSaving();
    try {
      const result = await rowState.state.run(removeActionOf(task));
      if (result && mounted.current) setRemoveOpen(false);
    } finally {
      stopSaving();
    }
  };

  const resetKey = [accountId, task.id, String(completed), task.title].join(':');
  const drag = useDragToCross(resetKey, blocked, () => void cross());
  gesture.current = drag.phase !== 'idle';
  const longPress = useLongPress(!pickable || blocked, () => {
    if (!isBusy()) onPick?.();
  });

  const openRow = () => {
    if (completed) {
      if (!isBusy()) onFollowUp?.();
      return;
    }
    if (renameRunning.current) return;
    setDraft(task.title);
    setDetailsMounted(true);
    setDetailsOpen(true);
  };

  const onRowClick = (event: MouseEvent<HTMLLIElement>) => {
    if (selected || (completed && isBusy())) return;
    const target = event.target;
    // Clicks inside dialogs reach the row through the portal; only the row's own area counts.
    if (!(target instanceof Node) || !event.currentTarget.contains(target)) return;
    if (target instanceof Element && target.closest(OWN_CLICK)) return;
    openRow();
  };

  const cancelDetails = () => {
    setDraft(task.title);
    setDetailsOpen(false);
  };

  const saveDetails = async () => {
    setDetailsOpen(false);
    if (renameRunning.current) return;
    const next = draft.trim();
    if (next === '') {
      setDraft(task.title);
      return;
    }
    if (next === task.title) return;
    renameRunning.current = true;
    const from = task.title;
    setRenamed({ title: next, from });
    // The title the save stored; none when it failed or the task is gone.
    let stored: string | undefined;
    try {
      const result = await rowState.state.run({ kind: 'rename', taskId: task.id, titles: [next] });
      stored = result?.tasks.find((t) => t.id === task.id)?.title;
    } finally {
      renameRunning.current = false;
      if (mounted.current) setRenamed(stored === undefined || stored === from ? null : { title: stored, from });
    }
  };

  const rowRef = useRef<HTMLLIElement>(null);
  // After a key closed the title editor the edit button takes the focus, once it can: the rename
  // that follows makes the workspace busy, and a busy edit button is disabled.
  const focusEditButton = useRef(false);
  const closeRename = (byKey: boolean) => {
    focusEditButton.current = byKey;
    onRenaming?.(false);
  };
  useEffect(() => {
    if (!focusEditButton.current) return;
    const frame = requestAnimationFrame(() => {
      const button = rowRef.current?.querySelector<HTMLButtonElement>('[data-edit-title]');
      const active = document.activeElement;
      // The user has put the focus somewhere else meanwhile: leave it there.
      if (active && active !== document.body) focusEditButton.current = false;
      else if (button && !button.disabled) {
        focusEditButton.current = false;
        button.focus();
      }
    });
    return () => cancelAnimationFrame(frame);
  });

  const tapToRename = () => {
    if (!hover && onRenaming && !busy && !saving) onRenaming(true);
  };

  return {
    title,
    busy,
    saving,
    pickable,
    blocked,
    drag,
    longPress,
    rowRef,
    cross: () => void cross(),
    openRow,
    onRowClick,
    tapToRename,
    closeRename,
    details: {
      mounted: detailsMounted,
      open: detailsOpen,
      draft,
      setDraft,
      cancel: cancelDetails,
      save: () => void saveDetails(),
      putFirst: () => {
        cancelDetails();
        void rowState.state.run({ kind: task.putFirstAt ? 'undo-put-first' : 'put-first', taskId: task.id });
      },
      notNow: () => {
        cancelDetails();
        setScheduleOpen(true);
      },
    },
    removal: {
      mounted: removeMounted,
      open: removeOpen,
      close: () => setRemoveOpen(false),
      confirm: () => void remove(),
    },
    schedule: { open: scheduleOpen, close: () => setScheduleOpen(false) },
  };
}
