import { normaliseNote } from '@/domain';

export const QUIET_MS = 600;

/** Normalised form of a stored value; an over-long value from elsewhere is kept whole rather than lost. */
function normaliseStored(value: string): string {
  try {
    return normaliseNote(value);
  } catch {
    return String(value ?? '').replace(/\r\n/g, '\n');
  }
}

/**
 * The editor's commit rule: changes become the pending text, which is committed after a quiet
 * period, on blur, on flush and on removal. A text over the note limit stays pending and is never
 * committed; the next change tries again.
 */
export class NoteCommitter {
  private committed: string;
  private pending: string | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    value: string,
    private readonly deliver: (text: string) => void,
    private readonly quietMs = QUIET_MS,
  ) {
    this.committed = normaliseStored(value);
  }

  get lastCommitted(): string {
    return this.committed;
  }

  get hasPending(): boolean {
    return this.pending !== null;
  }

  /** A change of the document, already in its written form. */
  change(text: string): void {
    this.pending = text;
    this.stopTimer();
    this.timer = setTimeout(() => {
      this.timer = null;
      this.commit();
    }, this.quietMs);
  }

  commit(): void {
    this.stopTimer();
    if (this.pending === null) return;
    let text: string;
    try {
      text = normaliseNote(this.pending);
    } catch {
      return; // over the limit: keep it pending, commit nothing
    }
    this.pending = null;
    if (text === this.committed) return;
    this.committed = text;
    this.deliver(text);
  }

  /**
   * A new stored value. Answers the text to load into the editor, or null when the editor keeps
   * its content: the value matches what was committed, the user is in the editor, or a change
   * is still pending.
   */
  outside(value: string, focused: boolean): string | null {
    const text = normaliseStored(value);
    if (text === this.committed || focused || this.pending !== null) return null;
    this.committed = text;
    return text;
  }

  private stopTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}
