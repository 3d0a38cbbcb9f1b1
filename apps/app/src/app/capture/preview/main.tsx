// Development preview of the capture dialog and the follow-ups editor over an in-memory
// workspace, for browser tests of their layout; not part of any build.
// ?follow-ups shows the follow-ups editor of a crossed-off task instead of the dialog.
import { StrictMode, useState } from 'react';
import { createRoot } from 'react-dom/client';
import '../../../index.css';
import { crossed, task, workspace } from '@/domain/reducer.testkit';
import { FakeWorkspaceProvider, fakeWorkspace } from '@/app/workspace/fakeWorkspace.testkit';
import { CaptureDialog } from '../CaptureDialog';
import { ListFollowUps } from '../ListFollowUps';

const now = new Date('2026-03-04T12:00:00.000Z');
const flat = crossed(
  '00000000-0000-4000-8000-0000000000a1',
  'Rent a flat',
  1,
  'attempt-flat',
  '2026-03-03T09:00:00.000Z',
);
const doc = workspace([flat, task('00000000-0000-4000-8000-0000000000a2', 'Call bank', 2)]);
const showFollowUps = new URLSearchParams(window.location.search).has('follow-ups');

function Preview() {
  const [open, setOpen] = useState(true);
  const [editing, setEditing] = useState(true);
  return (
    <FakeWorkspaceProvider initial={doc} now={now} control={fakeWorkspace()}>
      <main className="mx-auto flex max-w-2xl flex-col gap-4 p-6">
        <button type="button" onClick={() => (showFollowUps ? setEditing(true) : setOpen(true))}>
          Open again
        </button>
        {showFollowUps ? (
          editing && <ListFollowUps task={flat} onClose={() => setEditing(false)} onSaved={() => setEditing(false)} />
        ) : (
          <CaptureDialog open={open} onOpenChange={setOpen} />
        )}
      </main>
    </FakeWorkspaceProvider>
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
