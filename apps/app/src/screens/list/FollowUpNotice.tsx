import { useEffect, useRef } from 'react';
import { Link2, XIcon } from 'lucide-react';
import { useWorkspace, useWorkspaceBusy } from '@/app/workspace';
import { Button, NOTICE_MS } from '@/ui';

export interface FollowUpNoticeState {
  batchId: string;
  count: number;
}

export function followUpNoticeText(count: number): string {
  return count === 1 ? `${count} follow-up added` : `${count} follow-ups added`;
}

/** Tells how many follow-ups were added, offers undo while the batch can still be undone. */
export function FollowUpNotice({ notice, onClose }: { notice: FollowUpNoticeState; onClose: () => void }) {
  const { workspace, run } = useWorkspace();
  const busy = useWorkspaceBusy();
  const close = useRef(onClose);
  close.current = onClose;
  // Keyed on the notice itself, so a new notice gets its own full reading time.
  useEffect(() => {
    const timer = setTimeout(() => close.current(), NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notice]);

  const batch = workspace.captureBatches.find((b) => b.id === notice.batchId);
  const undo = async () => {
    if (busy) return;
    const result = await run({ kind: 'undo', batchId: notice.batchId });
    if (result) close.current();
  };

  return (
    <div
      role="status"
      // Of this session only: not part of the list kept for the next start.
      data-transient=""
      className="fixed inset-x-4 bottom-[160px] z-40 mx-auto flex max-w-[448px] items-center gap-2 rounded-xl border bg-popover px-3 py-2 text-sm text-popover-foreground shadow-md md:bottom-8"
    >
      <Link2 aria-hidden="true" className="size-4 shrink-0 text-muted-foreground" />
      <span className="min-w-0 flex-1">{followUpNoticeText(notice.count)}</span>
      {batch?.undoable && (
        <Button variant="ghost" size="sm" disabled={busy} onClick={() => void undo()}>
          Undo
        </Button>
      )}
      <Button variant="ghost" size="icon-xs" aria-label="Dismiss follow-up notice" onClick={onClose}>
        <XIcon />
      </Button>
    </div>
  );
}
