// The sample session of the third rule: a tiny looping list kept in page state only.

export interface SampleTask {
  id: number;
  title: string;
  marks: number;
  /** Continued with More to do and put back at the end. */
  returning: boolean;
}

export interface SampleState {
  tasks: SampleTask[];
  finished: number;
  crossed: boolean;
  nextTitle: string;
  /** Moves on every change of the list, so the slider under the first task starts afresh. */
  round: number;
  /** Next id for tasks made when the session starts over. */
  nextId: number;
}

export type SampleEvent = { kind: 'cross' } | { kind: 'title'; text: string } | { kind: 'done' } | { kind: 'more' };

export const SAMPLE_SESSION_TITLES: readonly string[] = [
  'Tidy the desk',
  'Ask Brenik for screenshots',
  'Draft case study outline',
];

function freshTasks(firstId: number): SampleTask[] {
  return SAMPLE_SESSION_TITLES.map((title, i) => ({ id: firstId + i, title, marks: 0, returning: false }));
}

export function initialSampleState(): SampleState {
  const tasks = freshTasks(0);
  return { tasks, finished: 0, crossed: false, nextTitle: tasks[0]!.title, round: 0, nextId: tasks.length };
}

// Every list change clears the crossing and offers the new first task's title as the next step;
// an emptied list starts over, keeping the finished count.
function withList(state: SampleState, tasks: SampleTask[], finished: number): SampleState {
  let nextId = state.nextId;
  if (tasks.length === 0) {
    tasks = freshTasks(nextId);
    nextId += tasks.length;
  }
  return { tasks, finished, crossed: false, nextTitle: tasks[0]!.title, round: state.round + 1, nextId };
}

export function sampleReducer(state: SampleState, event: SampleEvent): SampleState {
  const [first, ...rest] = state.tasks;
  if (!first) return state;
  switch (event.kind) {
    case 'cross':
      if (state.crossed) return state;
      return { ...state, crossed: true, tasks: [{ ...first, marks: first.marks + 1 }, ...rest] };
    case 'title':
      return { ...state, nextTitle: event.text };
    case 'done':
      if (!state.crossed) return state;
      return withList(state, rest, state.finished + 1);
    case 'more': {
      const title = state.nextTitle.trim();
      if (!state.crossed || !title) return state;
      return withList(state, [...rest, { ...first, title, returning: true }], state.finished);
    }
  }
}

/** "Your session · 2 finished · 1 left". */
export function sampleCaption(state: SampleState): string {
  const finished = state.finished === 0 ? '' : `${state.finished} finished · `;
  return `Your session · ${finished}${state.tasks.length} left`;
}
