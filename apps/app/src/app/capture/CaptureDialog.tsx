import { useRef, useState, type FormEvent, type PointerEvent } from 'react';
import { PlusIcon } from 'lucide-react';
import { useWorkspace, useWorkspaceError } from '@/app/workspace';
import {
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogHeader,
  DialogTitle,
  Notice,
  SHEET_QUERY,
  UnsentNotices,
  WIDE_QUERY,
  cn,
  useMediaQuery,
  useSubmitQueue,
} from '@/ui';
import { emptyDraft, normaliseDrafts, type TaskDraft } from './drafts';
import { useKeyboardAreaVars } from './keyboardArea';
import { TaskListEditor } from './TaskListEditor';

export interface CaptureDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

/** A pointer released this much lower than it went down on the handle pulls the sheet away. */
export const HANDLE_CLOSE_DISTANCE = 40;
// A release this far from the press was a drag, whose click must not close the sheet.
const HANDLE_DRAG_SLOP = 6;

const FOCUS_PATH = '/app/focus';

/** "Add to the end": any number of new tasks in one capture. */
export function CaptureDialog({ open, onOpenChange }: CaptureDialogProps) {
  const { run } = useWorkspace();
  const error = useWorkspaceError();
  const sheet = useMediaQuery(SHEET_QUERY);
  const wide = useMediaQuery(WIDE_QUERY);
  const [drafts, setDrafts] = useState<TaskDraft[]>(() => [emptyDraft]);
  // The newest drafts, for a submit that follows a note's flush within the same event.
  const latest = useRef(drafts);
  const [notice, setNotice] = useState<{ id: number; count: number } | null>(null);
  const noticeCount = useRef(0);
  const [content, setContent] = useState<HTMLDivElement | null>(null);
  const handleStart = useRef<number | null>(null);
  const skipClick = useRef(false);

  useKeyboardAreaVars(content, open, {
    inset: '--capture-keyboard-inset',
    height: '--capture-viewport-height',
    windowResize: true,
  });

  const changeDrafts = (next: TaskDraft[]) => {
    latest.current = next;
    setDrafts(next);
  };

  const count = normaliseDrafts(drafts).length;

  // The drafts leave the editor at once, so what is typed while they save is kept; the dialog
  // closes on success only when nothing new was typed meanwhile.
  const queue = useSubmitQueue<TaskDraft[]>({
    value: drafts,
    onValue: changeDrafts,
    empty: [emptyDraft],
    isBlank: (list) => normaliseDrafts(list).length === 0,
    isEmpty: (list) => list.every((draft) => draft.title === '' && draft.note === undefined),
    send: async (list) => {
      const toSend = normaliseDrafts(list);
      const document = await run({ kind: 'capture', drafts: toSend });
      if (!document) return false;
      noticeCount.current += 1;
      setNotice({ id: noticeCount.current, count: toSend.length });
      if (normaliseDrafts(latest.current).length === 0) onOpenChange(false);
      return true;
    },
  });

  const submit = (event: FormEvent) => {
    event.preventDefault();
    queue.submit(() => latest.current);
  };

  const onHandleDown = (event: PointerEvent<HTMLButtonElement>) => {
    handleStart.current = event.clientY;
    skipClick.current = false;
    event.currentTarget.setPointerCapture?.(event.pointerId);
  };

  const onHandleUp = (event: PointerEvent<HTMLButtonElement>) => {
    const start = handleStart.current;
    handleStart.current = null;
    if (start === null) return;
    const moved = event.clientY - start;
    if (Math.abs(moved) > HANDLE_DRAG_SLOP) skipClick.current = true;
    if (moved > HANDLE_CLOSE_DISTANCE) onOpenChange(false);
  };

  const onHandleClick = () => {
    if (skipClick.current) {
      skipClick.current = false;
      return;
    }
    onOpenChange(false);
  };

  const dark = typeof window !== 'undefined' && window.location.pathname === FOCUS_PATH;

  return (
    <>
      <Dialog open={open} onOpenChange={onOpenChange}>
        <DialogContent
          ref={setContent}
          data-capture-dialog=""
          positioning={sheet ? 'custom' : 'centered'}
          className={cn(
            'flex max-h-[90dvh] flex-col overflow-y-auto sm:max-w-[448px]',
            sheet &&
              cn(
                'inset-x-0 bottom-[var(--capture-keyboard-inset,0px)] max-h-[calc(var(--capture-viewport-height,100dvh)-12px)] max-w-none sm:max-w-none',
                'rounded-t-[20px] rounded-b-none pb-[max(16px,env(safe-area-inset-bottom))] data-[state=open]:animate-sheet-enter',
              ),
            dark && 'dark',
          )}
        >
          {sheet && (
            <button
              type="button"
              aria-label="Close task sheet"
              className="mx-auto -mt-1 flex h-5 w-16 shrink-0 touch-none items-center justify-center rounded-full outline-none focus-visible:ring-[3px] focus-visible:ring-ring"
              onPointerDown={onHandleDown}
              onPointerUp={onHandleUp}
              onPointerCancel={() => (handleStart.current = null)}
              onClick={onHandleClick}
            >
              <span aria-hidden="true" className="h-[5px] w-9 rounded-full bg-muted-foreground/30" />
            </button>
          )}
          <DialogHeader>
            <DialogTitle className="text-lg font-semibold">Add to the end</DialogTitle>
            <DialogDescription>New tasks go to the end of your list.</DialogDescription>
          </DialogHeader>
          <UnsentNotices
            texts={queue.unsent.map((list) =>
              normaliseDrafts(list)
                .map((draft) => draft.title)
                .join('\n'),
            )}
            onDismiss={queue.dismissUnsent}
          />
          <form className="flex min-h-0 flex-col gap-3" onSubmit={submit}>
            {error && (
              <p role="alert" className="rounded-lg border border-destructive/30 px-3 py-2 text-sm text-destructive">
                {error}
              </p>
            )}
            <TaskListEditor label="Tasks to add" values={drafts} onChange={changeDrafts} autoFocus />
            <div className="flex items-center justify-between gap-3">
              <p className="font-mono text-[10px] tracking-[0.08em] text-muted-foreground uppercase">
                One task per item
              </p>
              <Button type="submit" disabled={count === 0}>
                <PlusIcon data-icon="inline-start" aria-hidden="true" />
                {count === 0 ? 'Add tasks' : `Add ${count}`}
              </Button>
            </div>
          </form>
        </DialogContent>
      </Dialog>
      {notice && (
        <div
          className={cn(
            'pointer-events-none fixed inset-x-4 bottom-24 z-60 flex justify-center',
            wide && 'inset-x-auto right-8 bottom-8 justify-end',
          )}
        >
          <Notice
            key={notice.id}
            className="pointer-events-auto w-full max-w-sm"
            onDismiss={() => setNotice((current) => (current?.id === notice.id ? null : current))}
          >
            {`Added ${notice.count} to the end of the list`}
          </Notice>
        </div>
      )}
    </>
  );
}
