import { Trash2 } from 'lucide-react';
import {
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  SHEET_QUERY,
  cn,
  useMediaQuery,
} from '@/ui';
import { dialogPlacement } from './sheet';

export interface RemoveDialogProps {
  title: string;
  open: boolean;
  busy: boolean;
  saving: boolean;
  onClose: () => void;
  onRemove: () => void;
}

/** Confirms removing a crossed-off row: it leaves the list and no longer counts in Results. */
/** What removing does: the reducer deletes the task (or the attempt), so Results lose it too. */
export const removeDescription = (title: string) =>
  `“${title}” is already crossed off. Removing it deletes it from your list, and it no longer counts in Results.`;

export function RemoveDialog({ title, open, busy, saving, onClose, onRemove }: RemoveDialogProps) {
  const sheet = useMediaQuery(SHEET_QUERY);
  const placement = dialogPlacement(sheet, 'sm:max-w-sm');
  const tall = sheet && 'min-h-12 w-full';
  return (
    <Dialog
      open={open}
      onOpenChange={(next) => {
        // A running removal decides whether the dialog closes.
        if (!next && !saving) onClose();
      }}
    >
      <DialogContent
        positioning={placement.positioning}
        className={placement.className}
        showCloseButton={false}
        onOpenAutoFocus={(event) => {
          event.preventDefault();
          const root = event.currentTarget as HTMLElement | null;
          root?.querySelector<HTMLElement>('[data-remove-cancel]')?.focus();
        }}
      >
        <DialogHeader>
          <DialogTitle>Remove it from the list?</DialogTitle>
          <DialogDescription>{removeDescription(title)}</DialogDescription>
        </DialogHeader>
        <DialogFooter className={cn(sheet && 'flex-col-reverse sm:flex-col-reverse sm:justify-start')}>
          <Button data-remove-cancel="" variant="outline" disabled={saving} onClick={onClose} className={cn(tall)}>
            Cancel
          </Button>
          <Button variant="destructive" disabled={busy || saving} onClick={onRemove} className={cn(tall)}>
            <Trash2 aria-hidden="true" />
            {saving ? 'Removing…' : 'Remove'}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
