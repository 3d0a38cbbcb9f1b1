import { useCallback, useRef, useState } from 'react';

export interface SubmitQueueOptions<T> {
  /** What the field holds now. */
  value: T;
  /** Writes the field. */
  onValue: (value: T) => void;
  /** What a cleared field holds. */
  empty: T;
  /** A blank value is not submitted. */
  isBlank: (value: T) => boolean;
  /** Whether the field holds nothing a failed value would overwrite. */
  isEmpty: (value: T) => boolean;
  /** Saves one value; answers whether it was saved. */
  send: (value: T) => Promise<boolean>;
}

export interface SubmitQueue<T> {
  /**
   * Hands the field's value over and clears the field at once; false when it was blank. `amend`
   * adds what the caller flushed in this same event, newer than the last render.
   */
  submit: (amend?: (value: T) => T) => boolean;
  /** Values that failed while the field held something else, oldest first. */
  unsent: readonly T[];
  dismissUnsent: (index: number) => void;
}

/**
 * A text entry that never loses a keystroke: the field stays writable while its submissions run,
 * each submission takes the value and clears the field in the same event, and submissions run one
 * after another in the order they were made. A failed value goes back into the field when it is
 * still empty, otherwise it is kept in `unsent`.
 */
export function useSubmitQueue<T>({
  value,
  onValue,
  empty,
  isBlank,
  isEmpty,
  send,
}: SubmitQueueOptions<T>): SubmitQueue<T> {
  const latest = useRef(value);
  latest.current = value;
  // Read when used, so a queued save calls this render's functions and holds no earlier render.
  const options = useRef({ onValue, empty, isBlank, isEmpty, send });
  options.current = { onValue, empty, isBlank, isEmpty, send };
  const tail = useRef<Promise<void>>(Promise.resolve());
  const [unsent, setUnsent] = useState<readonly T[]>([]);

  const submit = useCallback((amend?: (value: T) => T): boolean => {
    const { empty, isBlank } = options.current;
    const taken = amend ? amend(latest.current) : latest.current;
    if (isBlank(taken)) return false;
    latest.current = empty;
    options.current.onValue(empty);
    tail.current = tail.current.then(async () => {
      const saved = await options.current.send(taken).catch(() => false);
      if (saved) return;
      if (options.current.isEmpty(latest.current)) {
        latest.current = taken;
        options.current.onValue(taken);
      } else {
        setUnsent((list) => [...list, taken]);
      }
    });
    return true;
  }, []);

  const dismissUnsent = useCallback((index: number) => setUnsent((list) => list.filter((_, i) => i !== index)), []);

  return { submit, unsent, dismissUnsent };
}

export const isBlankText = (text: string): boolean => text.trim() === '';
export const isEmptyText = (text: string): boolean => text === '';
