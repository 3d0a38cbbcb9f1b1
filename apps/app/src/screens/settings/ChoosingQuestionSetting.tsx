import { useState, type FormEvent } from 'react';
import { useWorkspace, useWorkspaceBusy } from '@/app/workspace';
import { MAX_CHOOSING_QUESTION_LENGTH, defaultChoosingQuestion } from '@/domain';
import { Button } from '@/ui';
import { settingError, settingHelp, settingLabel } from './SettingsSelect';

export const QUESTION_SAVE_FAILED = 'Could not save the choosing question. Please try again.';
export const QUESTION_TOO_LONG = 'Use at most 300 characters for the choosing question.';

/** Counted in code points, as the store counts it, so an emoji is one character. */
export const questionTooLong = (text: string): boolean => [...text.trim()].length > MAX_CHOOSING_QUESTION_LENGTH;

export function ChoosingQuestionSetting() {
  const { workspace, run } = useWorkspace();
  const busy = useWorkspaceBusy();
  const stored = workspace.choosingQuestion ?? '';
  const [text, setText] = useState(stored);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  const tooLong = questionTooLong(text);
  const trimmed = text.trim();
  const canSave = !busy && !saving && !tooLong && trimmed !== stored;
  const canReset = !busy && !saving && !(stored === '' && text === '');

  const save = async (value: string) => {
    setSaving(true);
    setError('');
    try {
      const answer = await run({ kind: 'settings', choosingQuestion: value });
      if (answer) setText(value);
      else setError(QUESTION_SAVE_FAILED);
    } catch {
      setError(QUESTION_SAVE_FAILED);
    } finally {
      setSaving(false);
    }
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (canSave) void save(trimmed);
  };

  return (
    <form className="space-y-2" onSubmit={submit}>
      <label htmlFor="choosing-question" className={settingLabel}>
        Choosing question
      </label>
      <textarea
        id="choosing-question"
        rows={3}
        autoCapitalize="sentences"
        placeholder={defaultChoosingQuestion}
        disabled={busy || saving}
        aria-invalid={tooLong || undefined}
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          setError('');
        }}
        className="w-full rounded-md border bg-background px-3 py-2 text-sm aria-invalid:border-destructive disabled:opacity-50"
      />
      <p className={settingHelp}>Up to 300 characters. Leave blank to use the default question.</p>
      <p role="status" className={settingError}>
        {tooLong ? QUESTION_TOO_LONG : error}
      </p>
      <div className="flex gap-2">
        <Button type="submit" disabled={!canSave}>
          Save
        </Button>
        <Button type="button" variant="outline" disabled={!canReset} onClick={() => void save('')}>
          Reset to default
        </Button>
      </div>
    </form>
  );
}
