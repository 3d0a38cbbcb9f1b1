// The capture dialog and the follow-ups editor belong to the list screens, which are not
// built yet. These take the same properties so the page's state and wiring stay final;
// they say plainly that the editor is missing instead of pretending to save.
import type { Task, WorkspaceDocument } from '@/domain';
import { Button, Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from '@/ui';

export interface CaptureDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

export function CaptureDialog({ open, onOpenChange }: CaptureDialogProps) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>Add to the end</DialogTitle>
          <DialogDescription>Adding tasks here is not built yet.</DialogDescription>
        </DialogHeader>
      </DialogContent>
    </Dialog>
  );
}

export interface ListFollowUpsProps {
  task: Task;
  onClose: () => void;
  onSaved: (document: WorkspaceDocument) => void;
  hidden?: boolean;
}

export function ListFollowUps({ task, onClose, hidden = false }: ListFollowUpsProps) {
  if (hidden) return null;
  return (
    <section aria-label={`Follow-ups of ${task.title}`} className="flex items-center justify-between gap-3 rounded-xl border border-border p-4 text-sm">
      <p>Adding follow-ups is not built yet.</p>
      <Button variant="ghost" size="sm" onClick={onClose}>
        Close
      </Button>
    </section>
  );
}
