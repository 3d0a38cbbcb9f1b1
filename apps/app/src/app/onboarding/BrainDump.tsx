import type { FormEvent, KeyboardEvent, RefObject } from 'react';
import { XIcon } from 'lucide-react';
import { Button, Input } from '@/ui';
import { isTooLong, TITLE_LIMIT_TEXT } from './model';

export interface BrainDumpProps {
  drafts: readonly string[];
  input: string;
  busy: boolean;
  tooLong: boolean;
  inputRef: RefObject<HTMLInputElement | null>;
  onInput: (text: string) => void;
  onAdd: () => void;
  onRemove: (index: number) => void;
}

/** Whether the typed text can become a draft. */
export function canAdd(input: string): boolean {
  const title = input.trim();
  return title.length > 0 && !isTooLong(title);
}

export function TitleLimit({ tooLong }: { tooLong: boolean }) {
  return (
    <p id="title-limit" role={tooLong ? 'alert' : undefined} className="min-h-5 text-sm text-destructive">
      {tooLong ? TITLE_LIMIT_TEXT : ''}
    </p>
  );
}

/** The form of the brain dump and the list of what was typed so far. */
export function BrainDump({ drafts, input, busy, tooLong, inputRef, onInput, onAdd, onRemove }: BrainDumpProps) {
  const submit = (event: FormEvent) => {
    event.preventDefault();
    onAdd();
  };
  // Enter that confirms an input-method composition must not add a half-typed task.
  const keyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter' && (event.nativeEvent.isComposing || event.keyCode === 229)) event.preventDefault();
  };
  return (
    <>
      <form onSubmit={submit} className="flex gap-2">
        <label htmlFor="brain-dump" className="sr-only">
          New task
        </label>
        <Input
          ref={inputRef}
          id="brain-dump"
          autoCapitalize="sentences"
          spellCheck
          autoComplete="off"
          placeholder="Book dentist appointment"
          value={input}
          aria-invalid={tooLong || undefined}
          aria-describedby={tooLong ? 'title-limit' : undefined}
          onChange={(event) => onInput(event.target.value)}
          onKeyDown={keyDown}
          className="h-11 text-base"
        />
        <Button type="submit" variant="secondary" className="h-11 px-5" disabled={!canAdd(input)}>
          Add
        </Button>
      </form>
      <ul aria-label="Task drafts" className="flex max-h-[50vh] flex-col gap-1 overflow-y-auto">
        {drafts.map((title, index) => (
          <li
            key={`${index}:${title}`}
            className="flex min-h-11 items-center gap-2 rounded-lg bg-secondary px-3 py-1.5"
          >
            <span className="min-w-0 flex-1 text-[15px] break-words whitespace-pre-wrap">{title}</span>
            <Button
              variant="ghost"
              size="icon-sm"
              aria-label={`Remove task: ${title}`}
              disabled={busy}
              onClick={() => onRemove(index)}
            >
              <XIcon />
            </Button>
          </li>
        ))}
      </ul>
    </>
  );
}
