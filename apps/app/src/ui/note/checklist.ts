/** One checklist line of a note: a list marker, blanks, then "[ ]", "[x]" or "[X]". */
export const CHECKLIST_LINE = /^\s*(?:[-*+]|\d+[.)])\s+\[([ xX])\]/gm;

export interface ChecklistCount {
  done: number;
  total: number;
}

/** Counts the note's checklist lines and those ticked; the row badge shows exactly this. */
export function countChecklist(note: string | null | undefined): ChecklistCount {
  let done = 0;
  let total = 0;
  for (const match of (note ?? '').matchAll(CHECKLIST_LINE)) {
    total++;
    if (match[1] !== ' ') done++;
  }
  return { done, total };
}

/** A note exists when it holds more than blanks. */
export function hasNote(note: string | null | undefined): boolean {
  return typeof note === 'string' && note.trim() !== '';
}
