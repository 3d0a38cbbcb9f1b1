import type { Task, WorkspaceDocument } from '@/domain';
import { Harness, task, workspace } from '@/domain/reducer.testkit';

export const NOW = '2026-03-04T12:00:00.000Z';

/** Open tasks "a", "b", ... titled "Task a", ..., written on different days. */
export function openTasks(ids: string): Task[] {
  return [...ids].map((id, i) =>
    task(id, `Task ${id}`, i + 1, { firstWritten: `2026-03-0${1 + (i % 3)}T08:00:00.000Z` }),
  );
}

export interface ChoosingOptions {
  requireFirst?: boolean;
  loop?: boolean;
  /** Answers given to the candidates in turn after the start. */
  answers?: Array<'dot' | 'skip'>;
  extra?: Partial<WorkspaceDocument>;
}

/** A workspace whose pass was started for real and answered as given, still choosing. */
export function choosingDoc(
  tasks: Task[],
  { requireFirst = false, loop = false, answers = [], extra = {} }: ChoosingOptions = {},
) {
  const base = workspace([]);
  const settings = { ...base.focusSettings!, requireFirst, loop, limit: loop ? 5 : null };
  let doc = workspace(tasks, { autoSelectFirstTask: requireFirst, focusSettings: settings, ...extra });
  const harness = new Harness();
  doc = harness.run(doc, { kind: 'start' }, '2026-03-04T09:00:00.000Z');
  for (const kind of answers) {
    const pass = doc.pass!;
    doc = harness.run(doc, { kind, taskId: pass.candidates[pass.cursor]! }, '2026-03-04T09:01:00.000Z');
  }
  if (doc.pass?.phase !== 'choosing') throw new Error(`the pass is ${doc.pass?.phase ?? 'gone'}, not choosing`);
  return doc;
}

/** The task at the pass's cursor. */
export function candidateOf(doc: WorkspaceDocument): Task {
  const pass = doc.pass!;
  return doc.tasks.find((t) => t.id === pass.candidates[pass.cursor])!;
}
