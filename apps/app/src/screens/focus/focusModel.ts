import { formatMinutes, type Pass, type TaskDraft, type TaskTotals } from '@/domain';

/** The task the screen works on: the crossed one, else the active pick. */
export function focusedIdOf(pass: Pass | null | undefined): string | null {
  if (!pass) return null;
  if (pass.phase === 'crossed') return pass.crossedTaskId;
  return pass.activeIndex >= 0 ? (pass.dots[pass.activeIndex] ?? null) : null;
}

/** Whether another writer moved the pass: id, phase, version or crossed task differ. */
export function passChanged(kept: Pass | null | undefined, current: Pass | null | undefined): boolean {
  return (
    kept?.id !== current?.id ||
    kept?.phase !== current?.phase ||
    kept?.version !== current?.version ||
    kept?.crossedTaskId !== current?.crossedTaskId
  );
}

const filled = (text: string | undefined) => (text ?? '').trim() !== '';

export function hasDraft(continueTitle: string, titleAtFocus: string, drafts: readonly TaskDraft[]): boolean {
  return continueTitle !== titleAtFocus || drafts.some((d) => filled(d.title) || filled(d.note));
}

/** Large, wrapping title classes: longer titles step down in size and tighten less. */
export function titleSizeClass(title: string): string {
  if (title.length > 120) return 'text-[28px] md:text-[44px] xl:text-[56px] leading-[1.2] tracking-[-0.03em]';
  if (title.length > 60) return 'text-[34px] md:text-[56px] xl:text-[72px] leading-[1.15] tracking-[-0.04em]';
  return 'text-[44px] md:text-[76px] xl:text-[96px] leading-[1.05] tracking-[-0.06em]';
}

/** The caption beside a crossed task's marks, parts joined by " · ". */
export function crossedCaption(totals: TaskTotals, elapsedSeconds: number): string {
  const parts: string[] = [];
  if (totals.times > 1) parts.push('Crossed off');
  else if (totals.days > 0) parts.push(`Started after ${totals.days} ${totals.days === 1 ? 'day' : 'days'}`);
  else parts.push('Started');
  const passMinutes = Math.round(elapsedSeconds / 60);
  parts.push(`${elapsedSeconds < 60 ? '<1' : passMinutes} min`);
  if (totals.times > 1 && totals.minutes > passMinutes) parts.push(`${formatMinutes(totals.minutes)} in all`);
  parts.push('+1 this week');
  return parts.join(' · ');
}

/** "Jan 6": month abbreviation and day number in the workspace's zone. */
export function shortDate(time: string, zone: string): string {
  const date = new Date(time);
  if (Number.isNaN(date.getTime())) return '';
  try {
    return new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric', timeZone: zone }).format(date);
  } catch {
    return new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric', timeZone: 'UTC' }).format(date);
  }
}

export const tinyStepExamples: readonly (readonly [task: string, step: string])[] = [
  ['Tidy the desk', 'Put one mug back in the kitchen'],
  ['Ask Brenik for screenshots', 'Type “Hi Brenik” in a new message'],
  ['Draft case study outline', 'Open a doc and write the title'],
  ['Finish a project', 'Request access to the requirements doc'],
  ['Go for a run', 'Put your running shoes on'],
  ['Do the taxes', "Find last year's return"],
];

export interface NoteFold {
  cut: number | null;
  hidden: number;
  inLists: boolean;
}

export const NO_FOLD: NoteFold = { cut: null, hidden: 0, inLists: true };
/** Height a folded note shows. */
export const FOLD_PX = 104;

/** Where a folded note is cut: paragraphs that fit within the fold stay, the rest count as hidden. */
export function measureNoteFold(container: HTMLElement): NoteFold {
  const first = container.firstElementChild ?? container;
  const top = first.getBoundingClientRect().top;
  let cut: number | null = null;
  let hidden = 0;
  let inLists = true;
  const paragraphs = Array.from(container.querySelectorAll('p'));
  // The editor keeps an empty paragraph after a closing list or block; it holds nothing to show.
  const last = paragraphs[paragraphs.length - 1];
  if (last && !last.closest('li') && (last.textContent ?? '') === '') paragraphs.pop();
  for (const paragraph of paragraphs) {
    const bottom = paragraph.getBoundingClientRect().bottom - top;
    if (hidden === 0 && bottom <= FOLD_PX) {
      cut = bottom;
      continue;
    }
    hidden++;
    if (!paragraph.closest('li')) inLists = false;
  }
  return { cut: hidden > 0 ? (cut ?? FOLD_PX) : null, hidden, inLists };
}

export function sameFold(a: NoteFold, b: NoteFold): boolean {
  return a.cut === b.cut && a.hidden === b.hidden && a.inLists === b.inLists;
}

export function foldButtonLabel(fold: NoteFold, expanded: boolean): string {
  if (expanded) return 'Show less';
  if (fold.inLists) return `${fold.hidden} more ${fold.hidden === 1 ? 'item' : 'items'}`;
  return 'Show all';
}
