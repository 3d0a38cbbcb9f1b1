// Development preview of the choosing reel over a live in-memory workspace with a real pass, for
// browser tests; not part of any build. ?delay=<ms> sets the pick delay, ?first starts at the
// automatic first pick.
import { StrictMode, useCallback, useMemo, useRef, useState } from 'react';
import { createRoot } from 'react-dom/client';
import '../../../index.css';
import {
  applyMutation,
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
import { TooltipProvider } from '@/ui';
import { ChoosingReel } from '..';

declare global {
  interface Window {
    /** Every action the reel sent, in order. */
    actions: WorkspaceAction[];
    picks: string[];
  }
}
window.actions = [];
window.picks = [];

const params = new URLSearchParams(location.search);
const first = params.has('first');
const written = (day: number) => `2026-03-0${day}T09:00:00.000Z`;
const seed = (id: string, title: string, position: number): Task => ({
  id,
  title,
  completed: false,
  createdAt: written(1 + (position % 3)),
  firstWritten: written(1 + (position % 3)),
  continuationOf: null,
  followUpOf: null,
  position,
  attempts: [],
});

const titles = [
  'Paint the fence',
  'File the tax return',
  'Unpack the boxes in the spare room and sort out what goes to the charity shop',
  'Call the plumber',
  'Water the plants',
  'Book the dentist',
  'Write to grandma',
];

function apply(doc: WorkspaceDocument, action: WorkspaceAction): WorkspaceDocument {
  const at = new Date().toISOString();
  return applyMutation(
    doc,
    prepareMutation(doc, action, crypto.randomUUID(), at, () => crypto.randomUUID()),
    false,
    at,
  );
}

function initial(): WorkspaceDocument {
  const base = newWorkspaceDocument('UTC');
  const doc: WorkspaceDocument = {
    ...base,
    configured: true,
    autoSelectFirstTask: first,
    focusSettings: { ...base.focusSettings!, requireFirst: first, loop: false, limit: null },
    tasks: titles.map((title, i) => seed(`t${i + 1}`, title, i + 1)),
  };
  if (params.has('delay')) doc.pickDelayMs = Number(params.get('delay'));
  return apply(doc, { kind: 'start' });
}

function ReelOwner() {
  const [doc, setDoc] = useState(initial);
  const current = useRef(doc);
  const [busy, setBusy] = useState(false);
  const [startingPoint, setStartingPoint] = useState(first);
  const run = useCallback(async (action: WorkspaceAction) => {
    window.actions.push(action);
    setBusy(true);
    // An answer that comes a little later, as the store's does.
    await new Promise((resolve) => setTimeout(resolve, 120));
    try {
      current.current = apply(current.current, action);
      setDoc(current.current);
      return current.current;
    } catch {
      return undefined;
    } finally {
      setBusy(false);
    }
  }, []);
  const compareNext = useCallback(async () => {
    setStartingPoint(false);
    return true;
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
        startingPoint,
        compareNext,
      }) as unknown as WorkspaceContextValue,
    [doc, busy, run, now, startingPoint, compareNext],
  );
  const pass = doc.pass;
  const candidate =
    pass?.phase === 'choosing' ? doc.tasks.find((t) => t.id === pass.candidates[pass.cursor]) : undefined;
  return (
    <WorkspaceContext.Provider value={value}>
      <p data-testid="phase">{pass?.phase ?? 'none'}</p>
      {candidate && (
        <ChoosingReel
          candidate={candidate}
          previewCount={2}
          choose={(kind) => run({ kind, taskId: candidate.id })}
          cross={() => run({ kind: 'cross-list', taskId: candidate.id })}
          pickTask={async (id) => {
            window.picks.push(id);
          }}
        />
      )}
    </WorkspaceContext.Provider>
  );
}

const root = document.getElementById('root');
if (root)
  createRoot(root).render(
    <StrictMode>
      <TooltipProvider>
        <main className="flex h-dvh flex-col p-4">
          <ReelOwner />
        </main>
      </TooltipProvider>
    </StrictMode>,
  );
document.body.dataset.ready = 'true';
