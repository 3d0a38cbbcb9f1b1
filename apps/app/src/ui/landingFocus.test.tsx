// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { useRef, useState } from 'react';
import { act, cleanup, render, screen } from '@testing-library/react';
import { useLandingFocus } from './landingFocus';

afterEach(cleanup);

function View({ arrival, extra }: { arrival: unknown; extra?: 'field' | 'dialog' }) {
  const target = useRef<HTMLHeadingElement>(null);
  useLandingFocus(target, arrival);
  return (
    <>
      <h2 ref={target} tabIndex={-1}>
        Arrived
      </h2>
      {extra === 'field' && <input aria-label="Elsewhere" />}
      {extra === 'dialog' && <div role="dialog" aria-label="Open dialog" />}
    </>
  );
}

/** An answer button that goes away with its view, as the reel's and the slider's do. */
function Answering() {
  const [answered, setAnswered] = useState(false);
  return answered ? (
    <View arrival="next" />
  ) : (
    <button type="button" onClick={() => setAnswered(true)}>
      Answer
    </button>
  );
}

const heading = () => screen.getByRole('heading', { name: 'Arrived' });

describe('landing focus', () => {
  it('gives the arriving view the focus that fell to the page with the removed control', () => {
    render(<Answering />);
    const answer = screen.getByRole('button', { name: 'Answer' });
    answer.focus();
    act(() => answer.click());
    expect(heading()).toHaveFocus();
  });

  it.each([
    ['a field the user is in', 'field'],
    ['an open dialog', 'dialog'],
  ] as const)('leaves focus alone beside %s', (_, extra) => {
    const { rerender } = render(<View arrival={null} extra={extra} />);
    const field = screen.queryByRole('textbox', { name: 'Elsewhere' });
    field?.focus();
    rerender(<View arrival="next" extra={extra} />);
    expect(heading()).not.toHaveFocus();
    expect(document.activeElement).toBe(field ?? document.body);
  });

  it('moves focus only when the arrival changes, never while it is null', () => {
    const { rerender } = render(<View arrival={null} />);
    expect(heading()).not.toHaveFocus();
    rerender(<View arrival="first" />);
    expect(heading()).toHaveFocus();
    // The user leaves the heading; a later render of the same view does not pull focus back.
    act(() => heading().blur());
    rerender(<View arrival="first" />);
    expect(heading()).not.toHaveFocus();
    rerender(<View arrival="second" />);
    expect(heading()).toHaveFocus();
  });
});
