// Pure pieces of the first-run flow: its texts, the visible step and the draft list rules.
import { codePointLength, MAX_TITLE_LENGTH, type Task, type WorkspaceDocument } from '@/domain';
import type { OnboardingState } from '@/store';

export interface OnboardingRule {
  heading: string;
  text: string;
}

export const onboardingRules: readonly OnboardingRule[] = [
  {
    heading: 'Start with the oldest task. It is always in your session.',
    text: 'You don’t rank or sort anything. The list decides where you start, so the task you keep putting off always gets its turn.',
  },
  {
    heading: 'Ask: what do I want to do before this?',
    text: 'Read down the list one task at a time. Pick what pulls you, pass on the rest. Each pick becomes the new question.',
  },
  {
    heading: 'Do a little, cross it off, take the next.',
    text: 'Start with your last pick. A small step counts. Try it here: cross a task off with more to do and watch it come back.',
  },
];

export const onboardingSampleTasks: readonly string[] = [
  'Write project summary',
  'Draft case study outline',
  'Book dentist appointment',
  'Ask Brenik for screenshots',
  'Read the project brief',
  'Tidy the desk',
];

export const READY_STEP = 5;
export const BRAIN_DUMP_STEP = 4;
export const TITLE_LIMIT_TEXT = 'Keep each task to 500 characters or fewer.';

/** 5 once the list is saved; otherwise the stored step kept within 0..4. */
export function visibleStep(configured: boolean, onboarding: OnboardingState | undefined): number {
  if (configured) return READY_STEP;
  const stored = Math.trunc(Number(onboarding?.step));
  if (!Number.isFinite(stored)) return 0;
  return Math.min(BRAIN_DUMP_STEP, Math.max(0, stored));
}

export interface DraftState {
  drafts: string[];
  input: string;
}

/**
 * The page's drafts from the stored record: the stored list when there is one (the stored draft is
 * then the unsent input), otherwise one draft per non-empty line of the stored draft.
 */
export function initialDrafts(onboarding: OnboardingState | undefined): DraftState {
  if (onboarding?.tasks) return { drafts: [...onboarding.tasks], input: onboarding.draft ?? '' };
  const drafts = (onboarding?.draft ?? '')
    .split(/\r\n|\r|\n/)
    .map((line) => line.trim())
    .filter((line) => line.length > 0);
  return { drafts, input: '' };
}

/** The drafts followed by the unsent input, so the count and the submission include it. */
export function allTitles(drafts: readonly string[], input: string): string[] {
  const pending = input.trim();
  return pending ? [...drafts, pending] : [...drafts];
}

export function isTooLong(title: string): boolean {
  return codePointLength(title) > MAX_TITLE_LENGTH;
}

/** "1 task", "3 tasks". */
export function taskCount(n: number): string {
  return `${n} ${n === 1 ? 'task' : 'tasks'}`;
}

/** Open tasks in list order. */
export function openTasksInOrder(document: WorkspaceDocument): Task[] {
  return document.tasks.filter((task) => !task.completed).sort((a, b) => a.position - b.position);
}

/** The time zone name the platform's date formatting reports. */
export function systemTimeZone(): string {
  return new Intl.DateTimeFormat().resolvedOptions().timeZone;
}
