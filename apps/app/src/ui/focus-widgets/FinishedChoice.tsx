import { useEffect, useId, useRef } from 'react';
import { CheckIcon, ListEndIcon } from 'lucide-react';
import { Button, Input, cn } from '@/ui';
import { KeyHint } from './KeyHint';
import { isShortcutKey } from './shortcutKeys';
import { limitCodePoints } from '../textLimit';

export interface FinishedChoiceProps {
  /** The continuation task's title. */
  title: string;
  /** Where the continuation comes back in the pass, under "More to do". */
  comesBack: string;
  disabled?: boolean;
  onTitleChange: (text: string) => void;
  onDone: () => void;
  onMore: () => void;
}

const answerButton = 'h-12 w-full rounded-2xl text-[15px] font-semibold';

/** "Is it finished?": Done, or More to do with the next step as a new task. */
export function FinishedChoice({
  title,
  comesBack,
  disabled = false,
  onTitleChange,
  onDone,
  onMore,
}: FinishedChoiceProps) {
  const fieldId = useId();
  const latest = useRef({ disabled, onDone, onMore });
  latest.current = { disabled, onDone, onMore };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (latest.current.disabled || !isShortcutKey(event)) return;
      const key = event.key.toLowerCase();
      if (key !== 'd' && key !== 'c') return;
      event.preventDefault();
      // "c" reaches the owner even with a blank title; the owner decides.
      if (key === 'd') latest.current.onDone();
      else latest.current.onMore();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  return (
    <div role="group" aria-label="Is it finished?" className="flex w-full flex-col gap-3">
      <Button
        type="button"
        variant="outline"
        data-outcome="done"
        aria-keyshortcuts="D"
        disabled={disabled}
        className={cn(answerButton, 'justify-between px-4')}
        onClick={onDone}
      >
        <span className="flex items-center gap-2">
          <CheckIcon aria-hidden="true" />
          Done
        </span>
        <KeyHint className="hidden md:inline">D</KeyHint>
      </Button>
      <div className="flex flex-col gap-1.5">
        <label htmlFor={fieldId} aria-hidden="true" className="font-mono text-[10px] text-muted-foreground uppercase">
          Next step
        </label>
        <Input
          id={fieldId}
          type="text"
          aria-label="Continuation task title"
          value={title}
          className="h-10 rounded-xl px-3"
          onChange={(e) => onTitleChange(limitCodePoints(e.currentTarget.value))}
          onKeyDown={(e) => {
            if (e.key !== 'Enter' || e.nativeEvent.isComposing || e.keyCode === 229) return;
            e.preventDefault();
            onMore();
          }}
        />
      </div>
      <Button
        type="button"
        variant="outline"
        data-outcome="not-done"
        aria-keyshortcuts="C"
        disabled={disabled || title.trim() === ''}
        className={cn(answerButton, 'justify-between px-4')}
        onClick={onMore}
      >
        <span className="flex items-center gap-2">
          <ListEndIcon aria-hidden="true" />
          <span className="flex flex-col items-start leading-tight">
            <span>More to do</span>
            <span className="text-xs font-normal text-muted-foreground">{comesBack}</span>
          </span>
        </span>
        <KeyHint>C</KeyHint>
      </Button>
    </div>
  );
}
