import { StrictMode, useEffect, useRef, useState } from 'react';
import { createRoot } from 'react-dom/client';
import '../../../index.css';
import { Button } from '../../button';
import { Dialog, DialogContent, DialogTitle } from '../../dialog';
import { LazyNoteEditor, type NoteEditorHandle } from '..';

// A development page for browser tests: note editors as owners use them, with what they committed.

export interface NoteHarness {
  commits: string[];
  dialogCommits: string[];
  /** A stored note changed elsewhere (another device). */
  setNote: (text: string) => void;
  handle: () => NoteEditorHandle | null;
}

declare global {
  interface Window {
    noteHarness?: NoteHarness;
  }
}

const commits: string[] = [];
const dialogCommits: string[] = [];

function Harness() {
  const [shown, setShown] = useState(false);
  const [note, setNote] = useState('');
  const [dialogOpen, setDialogOpen] = useState(false);
  const [dialogNote, setDialogNote] = useState('');
  const ref = useRef<NoteEditorHandle>(null);

  useEffect(() => {
    window.noteHarness = { commits, dialogCommits, setNote, handle: () => ref.current };
  }, []);

  return (
    <main className="mx-auto flex max-w-xl flex-col gap-4 p-6" data-testid="note-harness">
      <div className="flex gap-2">
        <Button onClick={() => setShown(true)}>Show editor</Button>
        <Button variant="outline" onClick={() => setDialogOpen(true)}>
          Open dialog
        </Button>
        <input aria-label="Elsewhere" className="border px-2" />
      </div>
      <section className="rounded-lg border p-3" data-testid="editor-box">
        {shown && (
          <LazyNoteEditor
            ref={ref}
            value={note}
            onCommit={(text) => {
              commits.push(text);
              setNote(text);
            }}
          />
        )}
      </section>
      <pre data-testid="stored" className="text-muted-foreground text-xs whitespace-pre-wrap">
        {note}
      </pre>
      <Dialog open={dialogOpen} onOpenChange={setDialogOpen}>
        <DialogContent aria-describedby={undefined}>
          <DialogTitle>Task</DialogTitle>
          <LazyNoteEditor
            label="Dialog note"
            value={dialogNote}
            autoFocus
            onCommit={(text) => {
              dialogCommits.push(text);
              setDialogNote(text);
            }}
          />
        </DialogContent>
      </Dialog>
    </main>
  );
}

const root = document.getElementById('root');
if (root)
  createRoot(root).render(
    <StrictMode>
      <Harness />
    </StrictMode>,
  );
