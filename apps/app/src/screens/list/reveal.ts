/**
 * Long lists render only the rows near the view; a row out of it is not in the document. Each list
 * on screen registers how it scrolls one of its rows in.
 */
type Reveal = (taskId: string, align: 'center' | 'end', settled?: () => void) => boolean;

const lists = new Set<Reveal>();

export function registerList(reveal: Reveal): () => void {
  lists.add(reveal);
  return () => {
    lists.delete(reveal);
  };
}

/**
 * Scrolls the row into the document; `settled` is called once the scroll has come to rest with the
 * row drawn. False when no list holds the row.
 */
export function revealRow(taskId: string, align: 'center' | 'end', settled?: () => void): boolean {
  for (const reveal of lists) if (reveal(taskId, align, settled)) return true;
  return false;
}

/** The row's element, when it is in the document. */
export function rowElement(taskId: string, within: ParentNode = document): HTMLElement | undefined {
  for (const element of within.querySelectorAll<HTMLElement>('[data-task-id]')) {
    if (element.dataset.taskId === taskId) return element;
  }
  return undefined;
}
