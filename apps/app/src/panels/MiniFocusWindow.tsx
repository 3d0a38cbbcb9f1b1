import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { CheckIcon, ExternalLinkIcon, XIcon } from 'lucide-react';
import type { FocusSnapshot, QuorvMiniFocus } from '@/desktop-contracts';
import { useForcedTheme } from '@/app/layout/forcedTheme';
import { Button, cn } from '@/ui';
import {
  CrossedText,
  CrossOffSlider,
  FinishedTotals,
  KeyHint,
  LiveFocusTimer,
  StatsRow,
  TaskStack,
  useBounceBack,
} from '@/ui/focus-widgets';
import { useMiniFocus } from './mini-focus/useMiniFocus';

/** The panel's content never grows past what the shell lets the panel be. */
const MAX_CONTENT_PX = 420;
const KEY_IGNORED_INSIDE = 'button, input, textarea, select, a, [popover]';

const isTaskView = (s: FocusSnapshot | null): s is FocusSnapshot & { taskId: string } =>
  !!s?.taskId && (s.phase === 'focus' || s.phase === 'crossed');

/** Clears what belonged to the previous task, pass or workspace when the snapshot moves on. */
function useResets(
  snapshot: FocusSnapshot | null,
  resets: { task: () => void; pass: () => void; workspace: () => void },
) {
  const key = [snapshot?.workspaceId, snapshot?.passId, snapshot?.taskId, snapshot?.phase] as const;
  const seen = useRef(key);
  const run = useRef(resets);
  run.current = resets;
  useEffect(() => {
    const before = seen.current;
    seen.current = key;
    const workspace = before[0] !== key[0];
    const pass = workspace || before[1] !== key[1];
    if (pass || before[2] !== key[2] || before[3] !== key[3]) run.current.task();
    if (pass) run.current.pass();
    if (workspace) run.current.workspace();
    // The key's parts are the dependencies.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, key);
}

/** The mini-focus panel: the focused task, its timer and cross-off, and the answer after crossing. */
export function MiniFocusWindow({ bridge = window.quorvMiniFocus! }: { bridge?: QuorvMiniFocus }) {
  useForcedTheme(true);
  const mini = useMiniFocus(bridge);
  const { snapshot, loading, error, inFlight, finished } = mini;
  const [progress, setProgress, rebound] = useBounceBack();
  const [expanded, setExpanded] = useState(false);
  const content = useRef<HTMLDivElement>(null);

  useResets(snapshot, {
    task: () => {
      mini.setError('');
      setProgress(0);
    },
    pass: () => setExpanded(false),
    workspace: mini.closeFinished,
  });

  // Escape hides the panel unless something inside took the key first.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      // Still inside the dispatch: the key is taken, or the engine hands it back to the toolkit
      // after the window is hidden and drops the first key of the next show.
      queueMicrotask(() => {
        if (event.defaultPrevented) return;
        event.preventDefault();
        bridge.hide();
      });
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [bridge]);

  // The shell sizes the panel to its content.
  useLayoutEffect(() => {
    const element = content.current;
    if (!element || typeof ResizeObserver === 'undefined') return;
    const fit = () => bridge.fitHeight(Math.ceil(element.getBoundingClientRect().height));
    const observer = new ResizeObserver(fit);
    observer.observe(element);
    fit();
    return () => observer.disconnect();
  }, [bridge]);

  const taskView = isTaskView(snapshot) ? snapshot : null;
  const crossed = taskView?.phase === 'crossed';
  const blocked = inFlight || !!snapshot?.busy;
  const keysOn = crossed && !taskView.hasDraft && !inFlight && !taskView.busy && !finished;

  const answer = mini.answer;
  useEffect(() => {
    if (!keysOn) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.repeat || event.defaultPrevented || event.metaKey || event.ctrlKey || event.altKey) return;
      if (event.target instanceof Element && event.target.closest(KEY_IGNORED_INSIDE)) return;
      const key = event.key.toLowerCase();
      if (key !== 'd' && key !== 'c') return;
      event.preventDefault();
      void answer(key === 'c');
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [keysOn, answer]);

  let body: ReactNode;
  if (finished) {
    body = (
      <FinishedTotals
        compact
        totals={finished}
        titleClassName="max-h-[158px] overflow-y-auto text-lg leading-tight"
        onClose={mini.closeFinished}
      />
    );
  } else if (taskView) {
    body = (
      <TaskView
        snapshot={taskView}
        expanded={expanded}
        onToggle={() => setExpanded((value) => !value)}
        blocked={blocked}
        error={error}
        progress={progress}
        setProgress={setProgress}
        rebound={rebound}
        onAnswer={answer}
        openMain={() => bridge.openMain()}
      />
    );
  } else {
    body = <EmptyView snapshot={snapshot} loading={loading} error={error} openMain={() => bridge.openMain()} />;
  }

  return (
    <main data-view="MiniFocusWindow" className="dark bg-background text-foreground">
      <div ref={content} className="flex flex-col overflow-y-auto" style={{ maxHeight: MAX_CONTENT_PX }}>
        <header className="flex items-center gap-2 px-3 pt-2 pb-1 select-none [-webkit-app-region:drag]">
          <span aria-hidden="true" className="size-[7px] rounded-full bg-primary" />
          <span className="font-mono text-[10px] tracking-[0.18em] text-muted-foreground uppercase">Focus</span>
          <span className="flex-1" />
          <div className="flex items-center gap-1 [-webkit-app-region:no-drag]">
            {taskView?.phase === 'focus' && (
              <LiveFocusTimer compact pass={taskView} onToggle={() => void mini.toggleTimer()} />
            )}
            <Button
              variant="ghost"
              size="icon-xs"
              aria-label="Open in Quorvanel"
              title="Open in Quorvanel"
              onClick={() => bridge.openMain()}
            >
              <ExternalLinkIcon aria-hidden="true" />
            </Button>
            <Button
              variant="ghost"
              size="icon-xs"
              aria-label="Close mini focus"
              title="Close mini focus"
              onClick={() => bridge.hide()}
            >
              <XIcon aria-hidden="true" />
            </Button>
          </div>
        </header>
        <div className="flex flex-col gap-3 px-3 pb-3">{body}</div>
      </div>
    </main>
  );
}

function ErrorLine({ error }: { error: string }) {
  if (!error) return null;
  return (
    <p role="alert" className="max-h-16 overflow-y-auto text-xs text-destructive">
      {error}
    </p>
  );
}

interface TaskViewProps {
  snapshot: FocusSnapshot & { taskId: string };
  expanded: boolean;
  onToggle: () => void;
  blocked: boolean;
  error: string;
  progress: number;
  setProgress: (value: number) => void;
  rebound: () => void;
  onAnswer: (more: boolean) => Promise<boolean>;
  openMain: () => void;
}

function TaskView({
  snapshot,
  expanded,
  onToggle,
  blocked,
  error,
  progress,
  setProgress,
  rebound,
  onAnswer,
  openMain,
}: TaskViewProps) {
  const crossed = snapshot.phase === 'crossed';
  const status = crossed ? (
    <span className="flex w-full items-center justify-between gap-2">
      <span className="text-primary">Crossed off</span>
      <button
        type="button"
        aria-label="Add follow-ups in Quorvanel"
        className="flex items-center gap-1 normal-case tracking-normal text-muted-foreground underline underline-offset-2 hover:text-foreground"
        onClick={openMain}
      >
        Follow-ups
        <ExternalLinkIcon aria-hidden="true" className="size-3" />
      </button>
    </span>
  ) : undefined;

  let footer: ReactNode;
  if (crossed && snapshot.hasDraft) {
    footer = (
      <Button variant="outline" className="w-full" onClick={openMain}>
        Finish follow-ups in Quorvanel
        <ExternalLinkIcon aria-hidden="true" />
      </Button>
    );
  } else if (crossed) {
    footer = (
      <div className="flex gap-2">
        <Button
          variant="outline"
          className="flex-1"
          disabled={blocked}
          aria-keyshortcuts="D"
          onClick={() => void onAnswer(false)}
        >
          <CheckIcon aria-hidden="true" />
          Done
          <KeyHint>D</KeyHint>
        </Button>
        <Button
          variant="outline"
          className="flex-1"
          disabled={blocked}
          aria-keyshortcuts="C"
          onClick={() => void onAnswer(true)}
        >
          More to do
          <KeyHint>C</KeyHint>
        </Button>
      </div>
    );
  } else {
    footer = (
      <CrossOffSlider
        compact
        busy={blocked}
        progress={progress}
        setProgress={setProgress}
        rebound={rebound}
        next={snapshot.nextTitle ?? undefined}
        onCross={() => onAnswer(false)}
      />
    );
  }

  return (
    <>
      <TaskStack
        compact
        stack={snapshot.stack}
        expanded={expanded}
        onToggle={onToggle}
        busy={blocked}
        label={snapshot.queue ? 'Focus queue' : 'Focus stack'}
        listId="mini-focus-stack-picks"
        status={status}
      >
        <CrossedText progress={crossed ? 100 : progress} thickness={2}>
          <h1
            className={cn(
              'max-h-[158px] overflow-y-auto text-xl leading-tight font-semibold break-words [overflow-wrap:anywhere]',
              crossed && 'text-muted-foreground',
            )}
          >
            {snapshot.title}
          </h1>
        </CrossedText>
      </TaskStack>
      <ErrorLine error={error} />
      {footer}
    </>
  );
}

function EmptyView({
  snapshot,
  loading,
  error,
  openMain,
}: {
  snapshot: FocusSnapshot | null;
  loading: boolean;
  error: string;
  openMain: () => void;
}) {
  const done = snapshot?.phase === 'done';
  let heading = 'Open Quorvanel to get started';
  if (loading) heading = 'Opening focus…';
  else if (done) heading = 'A clear stack. A fresh start.';
  else if (snapshot) heading = 'Choose your next focus';
  const session = done ? snapshot?.session : null;
  return (
    <div className="flex flex-col items-center gap-2 py-2 text-center">
      <h1 className="text-base font-semibold">{heading}</h1>
      {session && (
        <StatsRow
          compact
          stats={[
            [session.crossedOff, 'crossed off'],
            [session.done, 'done'],
          ]}
        />
      )}
      <p className="text-xs text-muted-foreground">
        {done ? 'Take a breath. You’ve cleared this stack.' : 'Your current focus task appears here.'}
      </p>
      <ErrorLine error={error} />
      {!loading && (
        <Button variant="outline" size="sm" onClick={openMain}>
          Open Quorvanel
          <ExternalLinkIcon aria-hidden="true" />
        </Button>
      )}
    </div>
  );
}
