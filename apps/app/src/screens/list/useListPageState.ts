import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate } from '@tanstack/react-router';
import {
  attemptEvents,
  effectiveFocusSettings,
  localDate,
  remainingPicks,
  thisWeeksList,
  type Pass,
  type WorkspaceDocument,
} from '@/domain';
import { useWorkspace } from '@/app/workspace';
import type { ChoosingAnswer } from '../reel';
import { ignoreShortcutKey } from './ignoreShortcutKey';
import { keepRowAboveComposer, useHandScroll, useKeyboardInset } from './keyboard';
import { readShowCrossedOff, writeShowCrossedOff } from './preferences';
import { useScrollRequest } from './scrollRequest';

const live = (pass: Pass | null | undefined): pass is Pass => Boolean(pass && pass.phase !== 'done');

/** The pass's picks as the list marks them: a queue pass's queue, then its dots. */
function dottedOf(pass: Pass | null): string[] {
  if (!live(pass)) return [];
  return pass.kind === 'queue' ? [...(pass.queue ?? []), ...pass.dots] : pass.dots;
}

function scrollToTop() {
  window.scrollTo({ top: 0 });
}

/**
 * What the week's list page is doing: the pass it starts, picks from and ends, the composer's text
 * and the tasks it added (kept in sight, or counted while choosing), the crossed-off toggle, "Add
 * later", and the page's keys.
 */
export function useListPageState() {
  const { workspace, run, pick, now, composeOnOpen, composeDraft, saveOnboarding } = useWorkspace();
  const navigate = useNavigate();
  const [showCrossedOff, setShowCrossedOff] = useState(readShowCrossedOff);
  const [text, setText] = useState('');
  const [composing, setComposing] = useState(false);
  const [addedToPass, setAddedToPass] = useState(0);
  const [addLaterOpen, setAddLaterOpen] = useState(false);
  const lastAdded = useRef<string | null>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  const composerRef = useRef<HTMLDivElement>(null);
  const listRef = useRef<HTMLElement>(null);

  useEffect(() => writeShowCrossedOff(showCrossedOff), [showCrossedOff]);

  const pass = workspace.pass;
  const passLive = live(pass);
  const choosing = pass?.phase === 'choosing';
  const candidate = choosing ? workspace.tasks.find((t) => t.id === pass.candidates[pass.cursor]) : undefined;
  const openCount = useMemo(() => workspace.tasks.filter((t) => !t.completed).length, [workspace.tasks]);
  const today = localDate(now, workspace.timezone);
  // The week's list changes with the tasks and the week, not with every tick of the clock.
  const workspaceRef = useRef(workspace);
  workspaceRef.current = workspace;
  const nowRef = useRef(now);
  nowRef.current = now;
  const { tasks, timezone, weekStartsOn } = workspace;
  const weekList = useMemo(
    () => thisWeeksList({ ...workspaceRef.current, tasks, timezone, weekStartsOn }, nowRef.current.toISOString()),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- today recomputes the list when the day turns
    [tasks, timezone, weekStartsOn, today],
  );
  const dotted = useMemo(() => dottedOf(pass), [pass]);
  const scheduled = (workspace.schedules ?? []).filter((s) => s.state === 'active').length;

  const choosingRef = useRef(choosing);
  choosingRef.current = choosing;

  const afterPassAction = (result: WorkspaceDocument | undefined, toTop: boolean) => {
    if (!result) return;
    if (result.pass?.phase === 'focus') void navigate({ to: '/focus' });
    else if (toTop) scrollToTop();
  };

  const start = async () => {
    setAddedToPass(0);
    const result = await run({ kind: 'start' });
    afterPassAction(result, true);
  };

  const listPick = useCallback(
    async (taskId: string) => {
      setAddedToPass(0);
      const result = await pick(taskId);
      if (result?.pass?.phase === 'focus') void navigate({ to: '/focus' });
      else if (result?.pass) scrollToTop();
    },
    [pick, navigate],
  );

  const pickFromList = useCallback((id: string) => void listPick(id), [listPick]);

  const endSession = async () => {
    const result = await run({ kind: 'cancel' });
    if (!result) return;
    const active = document.activeElement;
    if (active instanceof HTMLElement && composerRef.current?.contains(active)) active.blur();
  };

  // The reel's answers about its candidate; the last pick goes to the focus screen.
  const answerCandidate = async (kind: ChoosingAnswer | 'cross-list') => {
    if (!candidate) return;
    const result = await run({ kind, taskId: candidate.id });
    if (result?.pass?.phase === 'focus') void navigate({ to: '/focus' });
  };

  const scrollToRow = useCallback((taskId: string) => {
    keepRowAboveComposer(taskId, listRef.current, composerRef.current);
  }, []);

  const requestScroll = useScrollRequest(workspace.tasks, choosing, scrollToRow);

  const onCaptured = (result: WorkspaceDocument) => {
    const batch = result.captureBatches.find((b) => b.id === result.captureBatchId);
    const last = batch?.taskIds[batch.taskIds.length - 1];
    if (choosingRef.current) {
      setAddedToPass((n) => n + (batch?.taskIds.length ?? 0));
    } else if (last) {
      lastAdded.current = last;
      requestScroll(last);
    }
  };

  useHandScroll(() => {
    lastAdded.current = null;
  });
  useKeyboardInset(composing, () => {
    if (lastAdded.current && !choosingRef.current) scrollToRow(lastAdded.current);
  });

  // When composing ends, the task just added stays in sight above the composer.
  const wasComposing = useRef(false);
  useEffect(() => {
    if (composing) {
      wasComposing.current = true;
      return;
    }
    if (!wasComposing.current) return;
    wasComposing.current = false;
    const id = lastAdded.current;
    lastAdded.current = null;
    if (!id) return;
    const frame = requestAnimationFrame(() => {
      const row = Array.from(listRef.current?.querySelectorAll<HTMLElement>('[data-task-id]') ?? []).find(
        (element) => element.dataset.taskId === id,
      );
      if (!row) return;
      const box = row.getBoundingClientRect();
      if (box.top >= 0 && box.bottom <= window.innerHeight) scrollToRow(id);
    });
    return () => cancelAnimationFrame(frame);
  }, [composing, scrollToRow]);

  // Onboarding's "Add more first" lands here with the composer ready.
  const composeTaken = useRef(false);
  useEffect(() => {
    if (!composeOnOpen) {
      composeTaken.current = false;
      return;
    }
    if (composeTaken.current) return;
    composeTaken.current = true;
    if (composeDraft) setText(composeDraft);
    inputRef.current?.focus({ preventScroll: true });
    void saveOnboarding('consumed');
  }, [composeOnOpen, composeDraft, saveOnboarding]);

  const composingRef = useRef(composing);
  composingRef.current = composing;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if ((event.key === 'n' || event.key === 'N') && !ignoreShortcutKey(event)) {
        event.preventDefault();
        inputRef.current?.focus();
        return;
      }
      if (event.key !== 'Escape' || !composingRef.current || event.isComposing) return;
      if (document.querySelector('[role="dialog"]')) return;
      const active = document.activeElement;
      if (active instanceof HTMLElement && composerRef.current?.contains(active)) active.blur();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const focusSettings = effectiveFocusSettings(workspace.focusSettings, workspace.autoSelectFirstTask ?? true);
  const anyAttempt = useMemo(() => attemptEvents(workspace.tasks).length > 0, [workspace.tasks]);
  const showOnboarding = !passLive && workspace.passHistory.length === 0 && !anyAttempt;
  const endable = choosing && remainingPicks(pass).length === 0;

  return {
    taskCount: workspace.tasks.length,
    passLive,
    choosing,
    candidate,
    openCount,
    weekList,
    dotted,
    scheduled,
    focusSettings,
    showOnboarding,
    endable,
    showCrossedOff,
    toggleCrossedOff: () => setShowCrossedOff((shown) => !shown),
    start: () => void start(),
    endSession: () => void endSession(),
    listPick,
    pickFromList,
    chooseCandidate: (kind: ChoosingAnswer) => answerCandidate(kind),
    crossCandidate: () => answerCandidate('cross-list'),
    composer: {
      text,
      setText,
      composing,
      setComposing,
      addedToPass,
      onCaptured,
      inputRef,
      containerRef: composerRef,
    },
    listRef,
    addLater: {
      open: addLaterOpen,
      show: () => setAddLaterOpen(true),
      close: () => setAddLaterOpen(false),
    },
  };
}
