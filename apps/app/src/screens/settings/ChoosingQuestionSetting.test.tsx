// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, screen, waitFor } from '@testing-library/react';
import { workspace } from '@/domain/reducer.testkit';
import {
  ChoosingQuestionSetting,
  QUESTION_SAVE_FAILED,
  QUESTION_TOO_LONG,
  questionTooLong,
} from './ChoosingQuestionSetting';
import { renderInWorkspace } from './settings.testkit';

afterEach(cleanup);

const field = () => screen.getByRole('textbox', { name: 'Choosing question' }) as HTMLTextAreaElement;
const saveButton = () => screen.getByRole('button', { name: 'Save' });
const resetButton = () => screen.getByRole('button', { name: 'Reset to default' });

describe('questionTooLong', () => {
  it.each([
    ['300 letters', 'a'.repeat(300), false],
    ['301 letters', 'a'.repeat(301), true],
    ['300 letters inside spaces', `  ${'a'.repeat(300)}  `, false],
    ['300 emoji (600 UTF-16 units)', '😀'.repeat(300), false],
    ['301 emoji', '😀'.repeat(301), true],
  ])('%s', (_name, text, expected) => {
    expect(questionTooLong(text)).toBe(expected);
  });
});

describe('ChoosingQuestionSetting', () => {
  it('starts from the stored question with the default as placeholder', () => {
    renderInWorkspace(workspace([], { choosingQuestion: 'Does this call to you?' }), <ChoosingQuestionSetting />);
    expect(field().value).toBe('Does this call to you?');
    expect(field().placeholder).toBe('Would you rather do this?');
    expect(saveButton()).toBeDisabled();
  });

  it('refuses a question over 300 characters', async () => {
    const { user } = renderInWorkspace(workspace([]), <ChoosingQuestionSetting />);
    await user.click(field());
    await user.paste('x'.repeat(301));
    expect(saveButton()).toBeDisabled();
    expect(field()).toHaveAttribute('aria-invalid', 'true');
    expect(screen.getByRole('status')).toHaveTextContent(QUESTION_TOO_LONG);
  });

  it('keeps Save off while the trimmed text equals the stored question', async () => {
    const { user } = renderInWorkspace(workspace([], { choosingQuestion: 'Now?' }), <ChoosingQuestionSetting />);
    await user.type(field(), '   ');
    expect(saveButton()).toBeDisabled();
    await user.type(field(), '!');
    expect(saveButton()).toBeEnabled();
  });

  it('saves the trimmed text', async () => {
    const { user, control } = renderInWorkspace(workspace([]), <ChoosingQuestionSetting />);
    await user.type(field(), '  Is this the one?  ');
    await user.click(saveButton());
    await waitFor(() => expect(field().value).toBe('Is this the one?'));
    expect(control.actions).toEqual([{ kind: 'settings', choosingQuestion: 'Is this the one?' }]);
    expect(control.current().choosingQuestion).toBe('Is this the one?');
  });

  it('resets to the default question, and offers no reset when both are empty', async () => {
    const { user, control } = renderInWorkspace(
      workspace([], { choosingQuestion: 'Now?' }),
      <ChoosingQuestionSetting />,
    );
    await user.click(resetButton());
    await waitFor(() => expect(field().value).toBe(''));
    expect(control.actions).toEqual([{ kind: 'settings', choosingQuestion: '' }]);
    cleanup();
    renderInWorkspace(workspace([]), <ChoosingQuestionSetting />);
    expect(resetButton()).toBeDisabled();
  });

  it('shows its sentence and keeps the typed text when saving fails; typing clears it', async () => {
    const { user, control } = renderInWorkspace(workspace([]), <ChoosingQuestionSetting />);
    control.failWith = 'Could not save on this device';
    await user.type(field(), 'Really?');
    await user.click(saveButton());
    expect(await screen.findByText(QUESTION_SAVE_FAILED)).toBeInTheDocument();
    await waitFor(() => expect(field()).toBeEnabled());
    expect(field().value).toBe('Really?');
    await user.type(field(), '!');
    expect(screen.queryByText(QUESTION_SAVE_FAILED)).not.toBeInTheDocument();
  });
});
