import { useEffect, useMemo, useRef, useState } from 'react';
import { Link, useNavigate } from '@tanstack/react-router';
import { ArrowLeft, PictureInPicture2 } from 'lucide-react';
import {
  ageLabel,
  nextTaskId,
  passElapsedSeconds,
  policyFor,
  remainingPicks,
  sessionStats,
  taskTotals,
  totalsWorthShowing,
  type TaskDraft,
  type TaskTotals,
  type WorkspaceDocument,
} from '@/domain';
import { useMiniFocusOpener } from '@/app/desktop/shell';
import { useWorkspace, useWorkspaceBusy } from '@/app/workspace';
import { MonoCaption } from '@/app/PageHeader';
import { Button, cn, Tooltip, useLandingFocus } from '@/ui';
import { hasNote } from '@/ui/note';
import { normaliseDrafts, registerFocusDraft } from '@/app/capture';
import {
  comesBackLabel,
  CrossedText,
  CrossMarks,
  CrossOffSlider,
  FinishedTotals,
  LiveFocusTimer,
  stackItems,
  TaskStack,
  useBounceBack,
} from '@/ui/focus-widgets';
import { ChoosingReel } from '@/screens/ListPage';
import { crossedCaption, focusedIdOf, hasDraft, passChanged, shortDate, titleSizeClass } from './focus/focusModel';
import { FocusNote } from './focus/FocusNote';
import { FocusStartView } from './focus/FocusStartView';
import { FollowUpsForm } from './focus/FollowUpsForm';
import { TinyStepDialog } from './focus/TinyStepDialog';

/** One task at a time: the pass's focused task, its answer after crossing, or a way to start. */
export function FocusPage() {
  const { workspace, run, pick, now } = useWorkspace();
  const busy = useWorkspaceBusy();
  const navigate = useNavigate();
  const openMiniFocus = useMiniFocusOpener();

  const [continueTitle, setContinueTitle] = useState('');
  const [titleAtFocus, setTitleAtFocus] = useState('');
  const [drafts, setDrafts] = useState<TaskDraft[]>([]);
  const [totals, setTotals] = useState<TaskTotals | null>(null);
  const [keptDocument, setKeptDocument] = useState<WorkspaceDocument>(workspace);
  const [progress, setProgress, rebound] = useBounceBack();
  const [stackExpanded, setStackExpanded] = useState(false);
  const [miniError, setMiniError] = useState('');

  const drafting = hasDraft(continueTitle, titleAtFocus, drafts);
  const keeping = drafting && passChanged(keptDocument.pass, workspace.pass);
  // While not keeping the screen follows the provider; while keeping it draws the document from before the change.
  const document = keeping ? keptDocument : workspace;
  if (!keeping && keptDocument !== workspace) setKeptDocument(workspace);

  const pass = document.pass ?? null;
  const focusedId = focusedIdOf(pass);
  const focused = focusedId ? document.tasks.find((t) => t.id === focusedId) : undefined;
  const candidateId = pass?.phase === 'choosing' ? pass.candidates[pass.cursor] : undefined;
  const candidate = candidateId ? document.tasks.find((t) => t.id === candidateId) : undefined;
  const openTasks = document.tasks.some((t) => !t.completed);
  const stats = sessionStats(document);
  // Only the running timer changes by the second, and it ticks on its own; the rest of the page
  // reads the provider's clock, so an idle focus screen does no work between its ticks.
  const nowIso = now.toISOString();
  const focusedTotals = useMemo(
    () => (focusedId ? taskTotals(document, focusedId, nowIso) : null),
    [document, focusedId, nowIso],
  );
  const nextId = nextTaskId(document);
  const nextTitle = nextId ? document.tasks.find((t) => t.id === nextId)?.title : undefined;
  const looped = pass ? policyFor(pass.policy).loop : false;
  const elapsed = passElapsedSeconds(pass, nowIso);

  // A new focused task starts with its own title as the next step and no follow-ups.
  const [seenFocusedId, setSeenFocusedId] = useState<string | null>(null);
  if (seenFocusedId !== (focusedId ?? null)) {
    setSeenFocusedId(focusedId ?? null);
    const title = focused?.title ?? '';
    setContinueTitle(title);
    setTitleAtFocus(title);
    setDrafts([]);
  }

  // The slider's progress shows only in phase focus (the crossed title is struck in full), so a
  // rebound still running when the task is crossed off settles at once instead of redrawing the
  // page on every frame of a bounce nobody sees.
  const phase = pass?.phase;
  useEffect(() => {
    if (phase !== 'focus') setProgress(0);
  }, [phase, setProgress]);

  const passId = pass?.id ?? null;
  // Arriving at a task to work on (after the reel, an answer or the totals) puts focus on its title.
  const titleRef = useRef<HTMLHeadingElement>(null);
  useLandingFocus(titleRef, !totals && pass?.phase === 'focus' && focusedId ? `${passId}:${focusedId}` : null);
  useEffect(() => {
    registerFocusDraft(passId, focusedId ?? null, drafting);
  }, [passId, focusedId, drafting]);
  useEffect(() => () => registerFocusDraft(null, null, false), []);

  const answer = async (more: boolean) => {
    if (!focused || busy) return;
    if (more && continueTitle.trim() === '') return;
    const after = !more && !keeping && focusedTotals && totalsWorthShowing(focusedTotals) ? focusedTotals : null;
    const payload = {
      taskId: focused.id,
      drafts: normaliseDrafts(drafts),
      ...(more ? { continueTitle } : {}),
    };
    const result = await run(keeping ? { kind: 'follow-up', ...payload } : { kind: 'advance', ...payload });
    if (!result) return;
    // The same task may come straight back under its new title (a queue of one), so read the
    // title from the resulting document, not from the task as it was before the answer.
    const nextId = focusedIdOf(result.pass);
    const title = (nextId && result.tasks.find((t) => t.id === nextId)?.title) || '';
    setContinueTitle(title);
    setTitleAtFocus(title);
    setDrafts([]);
    setTotals(after);
  };

  const start = async () => {
    const result = await run({ kind: 'start' });
    if (result && result.pass?.phase !== 'focus') void navigate({ to: '/list' });
  };

  const openMini = async () => {
    setMiniError('');
    try {
      await openMiniFocus?.();
    } catch {
      setMiniError('Could not open mini focus. Try again.');
    }
  };

  const showEndSession = pass?.phase === 'focus' && remainingPicks(pass).length === 0;
  const crossed = pass?.phase === 'crossed';

  let view;
  if (totals) {
    view = (
      <FinishedTotals totals={totals} titleClassName={titleSizeClass(totals.title)} onClose={() => setTotals(null)} />
    );
  } else if (candidate) {
    view = (
      <div className="py-8">
        <ChoosingReel
          candidate={candidate}
          previewCount={2}
          choose={(kind) => run({ kind, taskId: candidate.id })}
          cross={() => run({ kind: 'cross-list', taskId: candidate.id })}
          pickTask={pick}
        />
      </div>
    );
  } else if (pass && focused && (pass.phase === 'focus' || crossed)) {
    const times = focusedTotals?.times ?? 0;
    view = (
      <div className="mx-auto flex w-full max-w-[960px] flex-col gap-6">
        <TaskStack
          stack={stackItems(document.tasks, pass.dots.slice(0, pass.activeIndex + 1).reverse())}
          expanded={stackExpanded}
          onToggle={() => setStackExpanded((value) => !value)}
          busy={busy}
          label={pass.kind === 'queue' ? 'Focus queue' : 'Focus stack'}
          listId="focus-stack-picks"
        />
        {crossed && focusedTotals && (
          <div className="flex items-center gap-3">
            <CrossMarks count={times} />
            <p className="font-mono text-xs text-primary">{crossedCaption(focusedTotals, elapsed)}</p>
          </div>
        )}
        <CrossedText progress={crossed ? 100 : progress} thickness={3}>
          <h1
            ref={titleRef}
            tabIndex={-1}
            className={cn(
              'font-semibold break-words outline-none [overflow-wrap:anywhere]',
              titleSizeClass(focused.title),
              crossed && 'text-muted-foreground',
            )}
          >
            {focused.title}
          </h1>
        </CrossedText>
        {pass.phase === 'focus' && (
          <>
            <div className="flex flex-col items-center gap-3">
              <LiveFocusTimer
                pass={pass}
                onToggle={() => void run({ kind: pass.focusStartedAt ? 'pause' : 'resume', taskId: focused.id })}
              />
              <p className="flex items-center gap-2 font-mono text-[11px] text-muted-foreground">
                On the list {ageLabel(focused.firstWritten ?? focused.createdAt, document.timezone, nowIso)} · First
                written {shortDate(focused.firstWritten ?? focused.createdAt, document.timezone)}
                <CrossMarks count={times} />
              </p>
              {!hasNote(focused.note ?? '') && (
                <p className="text-sm text-muted-foreground">A small step is enough for now.</p>
              )}
            </div>
            <FocusNote task={focused} />
            <CrossOffSlider
              key={focused.id}
              busy={busy}
              progress={progress}
              setProgress={setProgress}
              rebound={rebound}
              next={nextTitle}
              onCross={() => run({ kind: 'cross', taskId: focused.id })}
            />
            <TinyStepDialog key={`${pass.id}:${focused.id}`} busy={busy} task={focused} />
          </>
        )}
        {crossed && (
          <FollowUpsForm
            keeping={keeping}
            busy={busy}
            drafts={drafts}
            continueTitle={continueTitle}
            comesBack={comesBackLabel(looped, pass.activeIndex)}
            onDrafts={setDrafts}
            onContinueTitle={setContinueTitle}
            onDiscard={() => {
              setContinueTitle(titleAtFocus);
              setDrafts([]);
            }}
            onAnswer={(more) => void answer(more)}
          />
        )}
      </div>
    );
  } else {
    view = <FocusStartView stats={stats} openTasks={openTasks} busy={busy} onStart={() => void start()} />;
  }

  return (
    <section data-page="FocusPage" className="flex min-h-full flex-col gap-6 p-6 md:p-10">
      <header className="flex items-center justify-between gap-3">
        <div className="flex items-center gap-3">
          <Tooltip content="Back to list">
            <Button asChild variant="ghost" size="icon">
              <Link to="/list" aria-label="Back to list">
                <ArrowLeft aria-hidden />
              </Link>
            </Button>
          </Tooltip>
          <MonoCaption>
            <span className="text-primary">●</span> Focus
          </MonoCaption>
        </div>
        {/* Leaves the top right corner to the floating quick-add button. */}
        <div className="mr-10 flex items-center gap-2 md:mr-[52px]">
          {openMiniFocus && (
            <Tooltip content="Open mini focus">
              <Button variant="outline" size="icon" aria-label="Open mini focus" onClick={() => void openMini()}>
                <PictureInPicture2 aria-hidden />
              </Button>
            </Tooltip>
          )}
          {showEndSession && (
            <Button variant="outline" size="sm" disabled={busy} onClick={() => void run({ kind: 'cancel' })}>
              End session
            </Button>
          )}
        </div>
      </header>
      {miniError && (
        <p role="alert" className="text-sm text-destructive">
          {miniError}
        </p>
      )}
      {view}
    </section>
  );
}
