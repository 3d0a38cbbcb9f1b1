import { useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type SyntheticEvent } from 'react';
import { Check, ChevronDown, X } from 'lucide-react';
import { ageLabel, followUpChains, localDate, previousCandidateIndex, swipeToPickOf, type Task } from '@/domain';
import { useWorkspace, useWorkspaceBusy } from '@/app/workspace';
import { Button, REDUCED_MOTION_QUERY, WIDE_QUERY, cn, useLandingFocus, useMediaQuery } from '@/ui';
import { TaskStack, stackItems } from '@/ui/focus-widgets';
import { useSwipeToPick, type SwipeToPick } from '@/screens/list/gestures';
import { TaskRow, TaskRowsProvider } from '@/screens/list/row';
import { ScheduleEditor } from '@/screens/schedule';
import { ignoreShortcutKey, reelKeyOf } from './keys';
import { moreToReadLine, reelModel } from './reelModel';
import { UpNextRow } from './UpNextRow';
import { useReadingTime } from './useReadingTime';

export type ChoosingAnswer = 'dot' | 'skip' | 'previous';

export interface ChoosingReelProps {
  /** The task at the pass's cursor. */
  candidate: Task;
  choose: (kind: ChoosingAnswer) => Promise<unknown>;
  cross: () => Promise<unknown>;
  pickTask: (taskId: string) => Promise<unknown>;
  /** How many waiting candidates the "Up next" list shows. */
  previewCount: number;
}

const PRIMARY = 'var(--primary)';
const MUTED = 'var(--muted-foreground)';
const mix = (colour: string, percent: number, base = 'transparent') =>
  `color-mix(in oklab, ${colour} ${percent}%, ${base})`;

/** The card's motion and look for the swipe's phase. */
function cardStyle(swipe: SwipeToPick, reduced: boolean, swipeEnabled: boolean): CSSProperties {
  const { x, phase, direction } = swipe;
  const style: CSSProperties = {
    transform: `translateX(${x}px) rotate(${x / 40}deg)`,
    touchAction: swipeEnabled ? 'pan-y' : 'auto',
    cursor: swipeEnabled ? 'grab' : undefined,
    userSelect: phase === 'idle' ? undefined : 'none',
    borderColor: PRIMARY,
    backgroundColor: 'var(--background)',
    boxShadow: `0 8px 24px -12px ${mix(PRIMARY, 35)}`,
  };
  if (phase === 'armed' && direction === 'dot') {
    style.backgroundColor = mix(PRIMARY, 6, 'var(--background)');
    style.boxShadow = `0 0 0 4px ${mix(PRIMARY, 18)}, 0 18px 40px -12px ${mix(PRIMARY, 55)}`;
  } else if (phase === 'armed' && direction === 'skip') {
    style.borderColor = mix(MUTED, 45);
    style.backgroundColor = 'var(--muted)';
    style.boxShadow = `0 0 0 4px ${mix(MUTED, 18)}`;
  }
  switch (phase) {
    case 'dragging':
      style.transition = 'border-color 150ms, box-shadow 150ms, background-color 150ms';
      break;
    case 'armed':
      style.transition = 'border-color 150ms, box-shadow 150ms, background-color 150ms';
      style.animation = 'pick-arm 180ms ease-out';
      break;
    case 'returning':
      style.transition = 'transform 320ms cubic-bezier(.34, 1.56, .64, 1)';
      break;
    case 'leaving':
      style.opacity = 0;
      style.pointerEvents = 'none';
      style.transition = reduced ? 'opacity 180ms ease-in' : 'transform 180ms ease-in, opacity 180ms ease-in';
      break;
    case 'entering':
      style.animation = reduced ? 'pick-fade 160ms ease-out' : 'pick-enter 220ms ease-out';
      break;
    default:
      break;
  }
  return style;
}

/** The badge on the card's top edge that says what letting go would do. */
function SwipeBadge({ swipe }: { swipe: SwipeToPick }) {
  const { direction, phase, progress } = swipe;
  if (!direction || phase === 'idle' || phase === 'entering') return null;
  const settled = phase === 'armed' || phase === 'leaving';
  const dot = direction === 'dot';
  return (
    <span
      aria-hidden="true"
      data-swipe-badge={direction}
      style={{ opacity: settled ? 1 : 0.55 * progress }}
      className={cn(
        'absolute -top-3 flex items-center gap-1 rounded-full px-2.5 py-0.5 font-mono text-[11px] font-medium uppercase',
        dot ? 'left-4 bg-primary text-primary-foreground' : 'right-4 bg-muted text-muted-foreground',
        phase === 'armed' && 'animate-pick-arm',
      )}
    >
      {dot ? <Check className="size-3" /> : <X className="size-3" />}
      {dot ? 'Pick it' : 'Not now'}
    </span>
  );
}

function KeyHints({ renaming }: { renaming: boolean }) {
  const hints = renaming
    ? [
        ['↵', 'SAVE'],
        ['ESC', 'CANCEL'],
      ]
    : [
        ['D', 'PICK'],
        ['↓', 'SLIDE ON'],
        ['N', 'ADD'],
        ['E', 'EDIT'],
      ];
  return (
    <div
      aria-hidden="true"
      className="flex items-center justify-center gap-3 font-mono text-[10px] text-muted-foreground"
    >
      {hints.map(([key, word], i) => (
        <span key={word} className="flex items-center gap-3">
          {i > 0 && <span className="h-3 w-px bg-border" />}
          <span className="flex items-center gap-1.5">
            <kbd className="rounded border border-border px-1.5 py-0.5 text-foreground">{key}</kbd>
            {word}
          </span>
        </span>
      ))}
    </div>
  );
}

const dialogOpen = () => document.querySelector('[role="dialog"], [role="alertdialog"]') !== null;

/** While a pass is choosing: one candidate on a card, answered with a pick, a pass or a swipe. */
export function ChoosingReel({ candidate, choose, cross, pickTask, previewCount }: ChoosingReelProps) {
  const { workspace, now, startingPoint, compareNext, activeSchedulesById } = useWorkspace();
  const busy = useWorkspaceBusy();
  const wide = useMediaQuery(WIDE_QUERY);
  const reduced = useMediaQuery(REDUCED_MOTION_QUERY);
  const nowIso = now.toISOString();
  const model = reelModel(workspace, candidate, startingPoint, nowIso, previewCount);

  const [comparing, setComparing] = useState(false);
  const [expanded, setExpanded] = useState(false);
  const [scheduleOpen, setScheduleOpen] = useState(false);
  // Renaming belongs to one card: it ends when the shown task or the starting point changes.
  const renameScope = `${model?.shown.id ?? ''}:${startingPoint}`;
  const [renamingIn, setRenamingIn] = useState<string | null>(null);
  const renaming = renamingIn === renameScope;
  const inFlight = useRef(false);
  const commitRename = useRef<(() => Promise<void>) | null>(null);
  const refocus = useRef(false);
  const card = useRef<HTMLDivElement>(null);

  const locked = busy || comparing;
  const reading = useReadingTime(model?.cardKey ?? '', model?.pickDelay ?? 0, startingPoint);
  const swipeEnabled = swipeToPickOf(workspace) && !startingPoint && !reading && !locked && !renaming;

  const today = localDate(now, workspace.timezone);
  const chains = useMemo(
    () => followUpChains(workspace, nowIso),
    // Chains change with the tasks, the zone and the day, not with every clock step.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [workspace.tasks, workspace.timezone, today],
  );

  // Answers can come from a window listener and a swipe timer: they read the state of the last render.
  const latest = useRef({ startingPoint, reading, locked, renaming, choose, pickTask, compareNext });
  useLayoutEffect(() => {
    latest.current = { startingPoint, reading, locked, renaming, choose, pickTask, compareNext };
  });

  const guarded = async (act: () => Promise<unknown>) => {
    inFlight.current = true;
    try {
      await commitRename.current?.();
      await act();
    } catch {
      // The host's operations report their failures through the workspace's error notice.
    } finally {
      inFlight.current = false;
    }
  };

  const answer = (kind: ChoosingAnswer) => {
    const state = latest.current;
    if (state.startingPoint || state.locked || inFlight.current) return;
    if (kind !== 'previous' && state.reading) return;
    void guarded(() => state.choose(kind));
  };

  const pickLater = (taskId: string) => {
    if (latest.current.locked || inFlight.current) return;
    void guarded(() => latest.current.pickTask(taskId));
  };

  const compare = async () => {
    if (latest.current.locked || inFlight.current) return;
    inFlight.current = true;
    refocus.current = true;
    setComparing(true);
    try {
      if (!(await latest.current.compareNext())) refocus.current = false;
    } catch {
      refocus.current = false;
    } finally {
      setComparing(false);
      inFlight.current = false;
    }
  };

  // Once the normal card replaces the starting point, it takes the focus the compare button had.
  useEffect(() => {
    if (!refocus.current || startingPoint || locked) return;
    refocus.current = false;
    if (!dialogOpen()) card.current?.focus();
  });

  // Each new card takes the focus an answer dropped with the control it removed.
  useLandingFocus(card, model?.cardKey ?? null);

  const startRenaming = () => setRenamingIn(renameScope);
  const answerRef = useRef(answer);
  const startRenamingRef = useRef(startRenaming);
  useLayoutEffect(() => {
    answerRef.current = answer;
    startRenamingRef.current = startRenaming;
  });

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const state = latest.current;
      if (ignoreShortcutKey(event) || document.querySelector('.list-composing')) return;
      if (state.locked || state.startingPoint) return;
      switch (reelKeyOf(event.key)) {
        case 'stack':
          setExpanded((open) => !open);
          break;
        case 'dot':
          event.preventDefault();
          answerRef.current('dot');
          break;
        case 'skip':
          event.preventDefault();
          answerRef.current('skip');
          break;
        case 'rename':
          if (state.renaming) return;
          // The letter must not land in the title editor that opens.
          event.preventDefault();
          startRenamingRef.current();
          break;
        default:
          break;
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const swipe = useSwipeToPick(model?.cardKey ?? '', !swipeEnabled, (choice) => answer(choice));

  if (!model) return null;
  const { shown, pass } = model;
  const age = (task: Task) => ageLabel(task.firstWritten, workspace.timezone, now);
  // A press on an answer must not take the focus from the title editor, so the answer saves it first.
  const keepEditorFocus = (event: SyntheticEvent) => {
    if (renaming) event.preventDefault();
  };
  const canGoBack = !startingPoint && previousCandidateIndex(workspace) >= 0;
  const cardLabel = startingPoint ? 'Starting point' : 'Choosing';

  // One row state for the reel's rows: the ones already read can be many.
  return (
    <TaskRowsProvider>
      <section
        aria-label="Task selection"
        className="mx-auto flex w-full max-w-[680px] flex-col gap-2 md:h-full md:min-h-0"
      >
        {!startingPoint && (
          <ol
            aria-label="Already read"
            className={cn(
              'flex shrink-0 flex-col justify-end overflow-hidden',
              'h-[84px] md:h-[clamp(84px,calc(100dvh-940px),208px)]',
              '[mask-image:linear-gradient(to_bottom,transparent,black_60%)]',
            )}
          >
            {model.alreadyRead.map((task) => (
              <TaskRow
                key={task.id}
                task={task}
                dotted={model.picked.has(task.id)}
                age={age(task)}
                chain={chains.get(task.id)}
              />
            ))}
          </ol>
        )}

        {!startingPoint && model.picks.length > 0 && (
          <div className="shrink-0 animate-stack-reveal motion-reduce:animate-none">
            <TaskStack
              stack={stackItems(workspace.tasks, model.picks)}
              expanded={expanded}
              onToggle={() => setExpanded((open) => !open)}
              busy={locked}
              queue={pass.kind === 'queue'}
              keyboardHint
            />
          </div>
        )}

        <div
          ref={card}
          tabIndex={-1}
          role="group"
          aria-label={cardLabel}
          aria-busy={locked}
          data-swipe-phase={swipe.phase}
          style={cardStyle(swipe, reduced, swipeEnabled)}
          className="relative shrink-0 rounded-[18px] border-[1.5px] border-solid p-4 outline-none focus-visible:ring-[3px] focus-visible:ring-ring sm:p-5"
          {...swipe.handlers}
        >
          <SwipeBadge swipe={swipe} />
          <div className="mb-2 flex items-center gap-2 font-mono text-[11px] uppercase text-muted-foreground">
            <span aria-hidden="true" className="size-1.5 rounded-full bg-primary" />
            <span>{cardLabel}</span>
            <span className="ml-auto tabular-nums">{`${model.position} / ${model.openCount}`}</span>
          </div>
          <div aria-live="polite">
            {model.question !== null && <p className="mb-1 text-sm text-muted-foreground">{model.question}</p>}
            {startingPoint ? (
              <div className="flex items-center gap-3 py-2">
                <span aria-hidden="true" className="size-4 shrink-0 rounded-full border-2 border-primary" />
                <h2 className="min-w-0 flex-1 text-2xl font-semibold sm:text-[28px]">{shown.title}</h2>
                <span className="shrink-0 font-mono text-[11px] text-muted-foreground">{age(shown)}</span>
              </div>
            ) : (
              <ul>
                <TaskRow
                  task={shown}
                  selected
                  age={age(shown)}
                  chain={chains.get(shown.id)}
                  onCross={cross}
                  renaming={renaming}
                  onRenaming={(on) => setRenamingIn(on ? renameScope : null)}
                  commitRename={commitRename}
                />
              </ul>
            )}
          </div>
          {!startingPoint && model.pickDelay > 0 && (
            <div
              aria-hidden="true"
              data-reading-bar=""
              className="mt-3 h-0.5 overflow-hidden rounded-full bg-muted motion-reduce:hidden"
              style={{ opacity: reading ? 1 : 0 }}
            >
              <div
                key={model.cardKey}
                className="h-full origin-left bg-primary"
                style={{ animation: `pick-reading ${model.pickDelay}ms linear both` }}
              />
            </div>
          )}
        </div>

        {startingPoint ? (
          <div className="flex shrink-0 flex-col items-center gap-2">
            <Button className="w-full sm:w-auto" disabled={locked} onClick={() => void compare()}>
              Compare next task
            </Button>
            <Button variant="link" size="xs" disabled={locked} onClick={() => setScheduleOpen(true)}>
              Can’t do it until…
            </Button>
          </div>
        ) : (
          <div className="flex shrink-0 flex-col gap-2">
            <div className="grid grid-cols-2 gap-3">
              {(
                [
                  ['skip', 'Not now', 'outline'],
                  ['dot', 'Pick it', 'default'],
                ] as const
              ).map(([kind, label, variant]) => (
                <Button
                  key={kind}
                  variant={variant}
                  size="lg"
                  aria-disabled={locked || reading}
                  className={cn(reading && 'opacity-40')}
                  onPointerDown={keepEditorFocus}
                  onMouseDown={keepEditorFocus}
                  onClick={() => answer(kind)}
                >
                  {label}
                </Button>
              ))}
            </div>
            {canGoBack && (
              <Button
                variant="ghost"
                size="sm"
                className="self-center"
                disabled={locked}
                onPointerDown={keepEditorFocus}
                onMouseDown={keepEditorFocus}
                onClick={() => answer('previous')}
              >
                ↑ Previous task
              </Button>
            )}
            {wide && <KeyHints renaming={renaming} />}
          </div>
        )}

        <ol
          aria-label="Up next"
          className="max-h-[84px] min-h-0 overflow-hidden [mask-image:linear-gradient(to_top,transparent,black_40%)] md:max-h-none md:flex-1"
        >
          {model.next.map((task) => (
            <UpNextRow
              key={task.id}
              task={task}
              picked={model.picked.has(task.id)}
              age={age(task)}
              disabled={locked}
              onPick={() => pickLater(task.id)}
            />
          ))}
        </ol>

        {model.moreToRead > 0 && (
          <div className="flex shrink-0 items-center gap-3 font-mono text-[11px] text-muted-foreground">
            <ChevronDown aria-hidden="true" className="size-3.5" />
            <span>{moreToReadLine(model.moreToRead, model.justAdded)}</span>
            <span aria-hidden="true" className="h-px flex-1 bg-border" />
          </div>
        )}

        {scheduleOpen && (
          <ScheduleEditor
            task={shown}
            schedule={shown.scheduleId ? activeSchedulesById.get(shown.scheduleId) : undefined}
            blocked
            onClose={() => setScheduleOpen(false)}
          />
        )}
      </section>
    </TaskRowsProvider>
  );
}
