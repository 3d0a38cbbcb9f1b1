import { NotebookText } from 'lucide-react';
import { Tooltip } from '@/ui';
import { countChecklist, hasNote } from '@/ui/note';

export { countChecklist, hasNote };

/** A row's hint that its task has a note: the checklist count when it has one, else a notebook. */
export function NoteIndicator({ note }: { note: string | null | undefined }) {
  if (!hasNote(note)) return null;
  const { done, total } = countChecklist(note);
  if (total === 0) {
    return <NotebookText role="img" aria-label="Has a note" className="size-3.5 shrink-0 text-muted-foreground" />;
  }
  return (
    <Tooltip content="Checklist in the note">
      <span
        tabIndex={-1}
        role="img"
        aria-label={`Checklist: ${done} of ${total} done`}
        className="shrink-0 rounded-full border border-border px-1.5 font-mono text-[11px] leading-4 text-muted-foreground tabular-nums"
      >
        {`${done}/${total}`}
      </span>
    </Tooltip>
  );
}
