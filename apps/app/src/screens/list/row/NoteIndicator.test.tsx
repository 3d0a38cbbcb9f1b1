// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render, screen } from '@testing-library/react';
import { TooltipProvider } from '@/ui';
import { NoteIndicator } from './NoteIndicator';

afterEach(cleanup);

const show = (note: string | undefined) =>
  render(
    <TooltipProvider>
      <NoteIndicator note={note} />
    </TooltipProvider>,
  );

describe('note indicator', () => {
  it.each<[string, string, string, string]>([
    ['one ticked and one open line', '- [x] Buy paint\n- [ ] Sand the fence', '1/2', 'Checklist: 1 of 2 done'],
    ['an upper-case X', '* [X] Buy paint', '1/1', 'Checklist: 1 of 1 done'],
    [
      'numbered lines among prose',
      'Before we start\n1. [ ] Call\n2) [x] Write\n  + [ ] Send',
      '1/3',
      'Checklist: 1 of 3 done',
    ],
  ])('counts a checklist with %s', (_, note, text, label) => {
    show(note);
    // A plain span's label is ignored by most screen readers: the badge is an image with a name.
    expect(screen.getByRole('img', { name: label })).toHaveTextContent(text);
    expect(screen.queryByRole('img', { name: 'Has a note' })).toBeNull();
  });

  it.each([
    ['plain text', 'Call before noon'],
    ['brackets without a list marker', '[x] not a list line'],
  ])('shows the notebook for %s', (_, note) => {
    show(note);
    expect(screen.getByRole('img', { name: 'Has a note' })).toBeInTheDocument();
  });

  it.each([
    ['a blank note', ' \n\t '],
    ['no note', undefined],
  ])('shows nothing for %s', (_, note) => {
    const view = show(note);
    expect(view.container).toBeEmptyDOMElement();
  });
});
