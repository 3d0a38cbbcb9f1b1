// @vitest-environment jsdom
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { nextPickStep, type Pass, type Task, type WorkspaceAction } from '@/domain';
import { Harness, task, workspace } from '@/domain/reducer.testkit';
import { FocusPage } from '../FocusPage';
import { renderListRoute } from '../list/list.testkit';

const now = new Date('2026-03-04T12:00:00.000Z');
const written = { createdAt: '2026-03-02T09:00:00.000Z', firstWritten: '2026-03-02T09:00:00.000Z' };
const taskId = '11111111-0000-4000-8000-000000000001';

const pass = {
  id: 'p1',
  phase: 'focus',
  kind: 'pass',
  candidates: [taskId],
  cursor: 1,
  dots: [taskId],
  activeIndex: 0,
  autoSelectFirstTask: false,
  startedAt: '2026-03-04T11:00:00.000Z',
  elapsedSeconds: 0,
  focusStartedAt: null,
  crossedTaskId: null,
  startKind: 'manual',
  policy: {
    requireFirst: false,
    workFrom: 'beginning',
    limit: null,
    loop: false,
    supply: 'pick',
    selectionMode: 'manual',
    queueSize: 3,
  },
} as unknown as Pass;

function renderNote(note: string | undefined) {
  const t: Task = task(taskId, 'Pay rent', 1, { ...written, ...(note !== undefined ? { note } : {}) });
  return renderListRoute(() => <FocusPage />, workspace([t], { pass }), { now });
}

const noteSection = () => screen.getByRole('region', { name: 'Note' });
const foldButton = () => within(noteSection()).queryByRole('button', { name: /more item|Show all|Show less/ });

// The editor is loaded on first use; loaded here, so the first case's waits are not spent on a
// slow machine's import of it.
beforeAll(async () => {
  await import('@/ui/note/NoteEditor');
});

// jsdom does no layout: every paragraph of the note is 40 px high, stacked from the top.
beforeEach(() => {
  // The editor asks what lies under a click; jsdom has no layout to answer from.
  document.elementFromPoint = () => null;
  Object.assign(Range.prototype, { getClientRects: () => [], getBoundingClientRect: () => new DOMRect() });
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    const section = this.closest('section[aria-label="Note"]');
    if (this.tagName !== 'P' || !section) return new DOMRect(0, 0, 0, 0);
    const index = Array.from(section.querySelectorAll('p')).indexOf(this as HTMLParagraphElement);
    return new DOMRect(0, index * 40, 100, 40);
  });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('the folded note', () => {
  it.each([
    ['paragraphs that all fit', 'one\n\ntwo', null],
    ['paragraphs below the fold', 'one\n\ntwo\n\nthree\n\nfour', 'Show all'],
    ['list items below the fold', '- [ ] one\n- [ ] two\n- [ ] three\n- [ ] four\n- [ ] five', '3 more items'],
  ])('%s: %j', async (_, note, label) => {
    renderNote(note);
    await waitFor(() => expect(noteSection().querySelectorAll('p').length).toBeGreaterThan(1));
    await waitFor(() => expect(foldButton()?.textContent ?? null).toBe(label));
  });

  it('unfolds and folds again', async () => {
    renderNote('one\n\ntwo\n\nthree\n\nfour');
    const button = await waitFor(() => foldButton() ?? Promise.reject(new Error('no fold button')));
    expect(button).toHaveAttribute('aria-expanded', 'false');
    fireEvent.click(button);
    expect(button).toHaveTextContent('Show less');
    expect(button).toHaveAttribute('aria-expanded', 'true');
  });

  it('a checkbox click ticks the item without unfolding', async () => {
    const { control } = renderNote('- [ ] one\n- [ ] two\n- [ ] three\n- [ ] four');
    await waitFor(() => expect(foldButton()).not.toBeNull());
    const [first] = noteSection().querySelectorAll<HTMLInputElement>('input[type="checkbox"]');
    fireEvent.pointerDown(first!);
    fireEvent.click(first!);
    await waitFor(() => expect(control.actions.at(-1)).toMatchObject({ kind: 'note', taskId }));
    expect(control.actions.at(-1)).toMatchObject({ note: expect.stringMatching(/^- \[x\] one/) });
    expect(foldButton()).toHaveAttribute('aria-expanded', 'false');
    expect(noteSection().querySelector('[data-folded]')).not.toBeNull();
  });
});

describe('editing the note', () => {
  it('Escape commits the text and leaves editing', async () => {
    const { user, control } = renderNote(undefined);
    const box = await within(await screen.findByRole('region', { name: 'Note' })).findByRole('textbox');
    expect(screen.getByText('A small step is enough for now.')).toBeInTheDocument();
    await user.click(box);
    await user.keyboard('Call the landlord');
    await user.keyboard('{Escape}');
    await waitFor(() => expect(control.actions).toEqual([{ kind: 'note', taskId, note: 'Call the landlord' }]));
    await waitFor(() => expect(box).not.toHaveFocus());
  });

  it('leaving an unchanged note sends nothing', async () => {
    const { user, control } = renderNote('kept');
    const box = await within(await screen.findByRole('region', { name: 'Note' })).findByRole('textbox');
    await user.click(box);
    await user.keyboard('{Escape}');
    await waitFor(() => expect(box).not.toHaveFocus());
    expect(control.actions).toEqual([]);
  });
});

describe('one editor for the whole pass', () => {
  it('loads the next task’s note into the same editor, after crossing and answering', async () => {
    const rent = task(taskId, 'Pay rent', 1, { ...written, note: 'Landlord IBAN' });
    const mum = task('11111111-0000-4000-8000-000000000002', 'Call mum', 2, { ...written, note: 'Ask about Sunday' });
    // a queue that works from the end: Call mum first, then Pay rent
    const harness = new Harness();
    let doc = harness.run(workspace([rent, mum]), { kind: 'start' }, now.toISOString());
    for (let step = nextPickStep(doc, mum.id); step; step = nextPickStep(doc, mum.id)) {
      doc = harness.run(doc, step as WorkspaceAction, now.toISOString());
    }
    const { user, control } = renderListRoute(() => <FocusPage />, doc, { now });
    expect(await screen.findByRole('heading', { level: 1, name: 'Call mum' })).toBeInTheDocument();
    const box = await within(noteSection()).findByRole('textbox');
    await waitFor(() => expect(box).toHaveTextContent(/^Ask about Sunday$/));

    const slider = screen.getByRole('slider', { name: 'Slide to cross off task' });
    fireEvent.change(slider, { target: { value: '100' } });
    fireEvent.keyUp(slider, { key: 'End' });
    await user.click(await screen.findByRole('button', { name: /More to do/ }));
    expect(await screen.findByRole('heading', { level: 1, name: 'Pay rent' })).toBeInTheDocument();

    const next = await within(noteSection()).findByRole('textbox');
    expect(next).toBe(box);
    expect(next).toHaveTextContent(/^Landlord IBAN$/);
    expect(control.actions.filter((action) => action.kind === 'note')).toEqual([]);
  });
});
