// Development preview of task rows and the row gestures on a live in-memory workspace, for browser
// tests; not part of any build.
import { StrictMode, useCallback, useMemo, useRef, useState } from 'react';
import { createRoot } from 'react-dom/client';
import '../../../../index.css';
import {
  ageLabel,
  applyMutation,
  expandTrails,
  newWorkspaceDocument,
  prepareMutation,
  type Task,
  type WorkspaceAction,
  type WorkspaceDocument,
} from '@/domain';
import {
  WorkspaceContext,
  WorkspaceStatusStore,
  buildTaskIndex,
  indexActiveSchedules,
  type WorkspaceContextValue,
} from '@/app/workspace';
import { TooltipProvider, cn } from '@/ui';
import { useSwipeToPick, type SwipeChoice } from '../../gestures';
import { TaskRow } from '..';

declare global {
  interface Window {
    /** Every action the rows sent, in order. */
    actions: WorkspaceAction[];
    picks: string[];
    followUps: string[];
    choices: SwipeChoice[];
  }
}
window.actions = [];
window.picks = [];
window.followUps = [];
window.choices = [];

const at = '2026-03-02T09:00:00.000Z';
const seed = (id: string, title: string, position: number, extra: Partial<Task> = {}): Task => ({
  id,
  title,
  completed: false,
  createdAt: at,
  firstWritten: at,
  continuationOf: null,
  followUpOf: null,
  position,
  attempts: [],
  ...extra,
});

const initial: WorkspaceDocument = {
  ...newWorkspaceDocument('UTC'),
  configured: true,
  tasks: [
    seed('paint', 'Paint the fence', 1, { note: '- [x] Buy paint\n- [ ] Sand the boards' }),
    seed('tax', 'File the tax return', 2, {
      completed: true,
      attempts: [{ id: 'tax-a1', at, passId: null, outcome: 'done', title: 'File the tax return' }],
    }),
    seed('boxes', 'Unpack the boxes in the spare room and sort out what goes to the charity shop', 3),
  ],
};

function RowsOwner() {
  const [doc, setDoc] = useState(initial);
  const current = useRef(doc);
  const [busy, setBusy] = useState(false);
  const run = useCallback(async (action: WorkspaceAction) => {
    window.actions.push(action);
    setBusy(true);
    // An answer that comes a little later, as the store's does.
    await new Promise((resolve) => setTimeout(resolve, 150));
    const occurredAt = new Date().toISOString();
    const mutation = prepareMutation(current.current, action, crypto.randomUUID(), occurredAt, () =>
      crypto.randomUUID(),
    );
    current.current = applyMutation(current.current, mutation, false, occurredAt);
    setDoc(current.current);
    setBusy(false);
    return current.current;
  }, []);
  const now = useMemo(() => new Date('2026-03-04T12:00:00.000Z'), []);
  const value = useMemo(
    () =>
      ({
        workspace: doc,
        taskIndex: buildTaskIndex(doc.tasks),
        activeSchedulesById: indexActiveSchedules(doc.schedules),
        status: new WorkspaceStatusStore({ busy }),
        run,
        now,
      }) as WorkspaceContextValue,
    [doc, busy, run, now],
  );
  return (
    <WorkspaceContext.Provider value={value}>
      <ul data-testid="rows" className="flex w-full max-w-[480px] flex-col">
        {expandTrails(doc.tasks).map((row) => (
          <TaskRow
            key={row.id}
            task={row}
            age={ageLabel(row.firstWritten, doc.timezone, now)}
            onPick={() => window.picks.push(row.id)}
            onFollowUp={() => window.followUps.push(row.id)}
          />
        ))}
      </ul>
      <CardRow doc={doc} now={now} />
    </WorkspaceContext.Provider>
  );
}

/** The reel's current card: the first open task, drawn as a selected row that can be renamed. */
function CardRow({ doc, now }: { doc: WorkspaceDocument; now: Date }) {
  const [renaming, setRenaming] = useState(false);
  const commit = useRef<(() => Promise<void>) | null>(null);
  const candidate = doc.tasks.find((t) => !t.completed);
  if (!candidate) return null;
  return (
    <ul data-testid="card-row" className="w-full max-w-[480px]">
      <TaskRow
        task={candidate}
        selected
        age={ageLabel(candidate.firstWritten, doc.timezone, now)}
        renaming={renaming}
        onRenaming={setRenaming}
        commitRename={commit}
      />
    </ul>
  );
}

function SwipeCard() {
  const [card, setCard] = useState(1);
  const swipe = useSwipeToPick(`card-${card}`, false, (choice) => {
    window.choices.push(choice);
    setCard((n) => n + 1);
  });
  const moving = swipe.phase === 'dragging' || swipe.phase === 'armed';
  return (
    <div
      data-testid="card"
      data-phase={swipe.phase}
      className={cn(
        'h-40 w-[300px] touch-pan-y rounded-xl border bg-card p-4 select-none',
        !moving && 'transition-transform duration-180 motion-reduce:transition-none',
      )}
      style={{ transform: `translateX(${swipe.x}px)` }}
      {...swipe.handlers}
    >
      {`Card ${card}`}
    </div>
  );
}

function Preview() {
  return (
    <TooltipProvider>
      <main className="flex min-h-[150vh] flex-col gap-10 p-6">
        <RowsOwner />
        <SwipeCard />
      </main>
    </TooltipProvider>
  );
}

const root = document.getElementById('root');
if (root)
  createRoot(root).render(
    <StrictMode>
      <Preview />
    </StrictMode>,
  );
document.body.dataset.ready = 'true';
