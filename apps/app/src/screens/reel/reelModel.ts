import {
  defaultChoosingQuestion,
  isOpenTask,
  pickDelayOf,
  stackOrder,
  thisWeeksList,
  type Pass,
  type Task,
  type WorkspaceDocument,
} from '@/domain';

/** How many tasks of the week list the reel shows above the card. */
export const ALREADY_READ_COUNT = 5;
/** The question asked before anything has been picked. */
export const FIRST_QUESTION = 'Would you like to do this task?';

/** Everything the reel shows, read from the workspace; no state of its own. */
export interface ReelModel {
  pass: Pass;
  /** The picks in working order. */
  picks: string[];
  picked: ReadonlySet<string>;
  /** The task on the card: the automatic first pick in starting-point mode, else the candidate. */
  shown: Task;
  pickDelay: number;
  /** Changes whenever a new card stands, which restarts the reading time. */
  cardKey: string;
  /** The card's counter: 1-based place among the open tasks (0 when not open) and their number. */
  position: number;
  openCount: number;
  /** The question, or null in starting-point mode. */
  question: string | null;
  /** Up to five tasks of the week list just before the shown one (none in starting-point mode). */
  alreadyRead: Task[];
  /** Open candidates still to be read, in order. */
  waiting: Task[];
  next: Task[];
  /** Waiting candidates beyond the preview, and how many of the later ones came after the pass began. */
  moreToRead: number;
  justAdded: number;
}

export function choosingQuestion(workspace: Pick<WorkspaceDocument, 'choosingQuestion'>, hasPicks: boolean): string {
  const custom = workspace.choosingQuestion;
  if (custom && custom.trim() !== '') return custom;
  return hasPicks ? defaultChoosingQuestion : FIRST_QUESTION;
}

export function reelModel(
  workspace: WorkspaceDocument,
  candidate: Task,
  startingPoint: boolean,
  now: string,
  previewCount: number,
): ReelModel | null {
  const pass = workspace.pass;
  if (!pass) return null;
  const byId = new Map(workspace.tasks.map((task) => [task.id, task]));
  const picks = stackOrder(pass);
  const first = pass.dots[0];
  const shown = (startingPoint && first !== undefined && byId.get(first)) || candidate;
  const pickDelay = pickDelayOf(workspace);
  const cardKey = [pass.id, pass.cursor, shown.id, startingPoint, pickDelay].join(':');

  const open = workspace.tasks.filter((task) => !task.completed);
  const openIndex = open.findIndex((task) => task.id === shown.id);

  let alreadyRead: Task[] = [];
  if (!startingPoint) {
    const week = thisWeeksList(workspace, now);
    const at = week.findIndex((task) => task.id === shown.id);
    if (at > 0) alreadyRead = week.slice(Math.max(0, at - ALREADY_READ_COUNT), at);
  }

  const isOpen = isOpenTask(workspace);
  const from = startingPoint ? pass.cursor : pass.cursor + 1;
  const waiting = pass.candidates
    .slice(from)
    .filter(isOpen)
    .map((id) => byId.get(id)!);
  const next = waiting.slice(0, Math.max(0, previewCount));
  const recorded = new Set(workspace.passHistory.find((entry) => entry.id === pass.id)?.candidateIds ?? []);
  // Counted from the fourth waiting candidate on.
  const justAdded = waiting.slice(3).filter((task) => !recorded.has(task.id)).length;

  return {
    pass,
    picks,
    picked: new Set(picks),
    shown,
    pickDelay,
    cardKey,
    position: openIndex + 1,
    openCount: open.length,
    question: startingPoint ? null : choosingQuestion(workspace, picks.length > 0),
    alreadyRead,
    waiting,
    next,
    moreToRead: Math.max(0, waiting.length - next.length),
    justAdded,
  };
}

/** The line under "Up next": "3 more to read · incl. 2 just added". */
export function moreToReadLine(more: number, justAdded: number): string {
  return justAdded > 0 ? `${more} more to read · incl. ${justAdded} just added` : `${more} more to read`;
}
