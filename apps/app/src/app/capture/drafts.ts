import type { TaskDraft } from '@/domain';

export type { TaskDraft };

/** A row with nothing typed and no note field. */
export const emptyDraft: TaskDraft = Object.freeze({ title: '' });

const isBlank = (text: string | undefined): boolean => (text ?? '').trim() === '';

/**
 * The drafts worth sending: blank titles dropped, titles trimmed, a note kept as written
 * only when it holds more than white space.
 */
export function normaliseDrafts(drafts: readonly TaskDraft[]): TaskDraft[] {
  const out: TaskDraft[] = [];
  for (const draft of drafts) {
    if (isBlank(draft.title)) continue;
    const entry: TaskDraft = { title: draft.title.trim() };
    if (!isBlank(draft.note)) entry.note = draft.note;
    out.push(entry);
  }
  return out;
}
