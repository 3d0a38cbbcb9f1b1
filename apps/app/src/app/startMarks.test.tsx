// @vitest-environment jsdom
import { render, screen } from '@testing-library/react';
import type { RouteComponent } from '@tanstack/react-router';
import { describe, expect, it } from 'vitest';
import { markingFirstRender } from './startMarks';

describe('the first render of the list', () => {
  it('takes away the picture of the list kept from the last start, and marks the start-up point', () => {
    document.body.insertAdjacentHTML('beforeend', '<div id="first-frame"></div>');
    const List = markingFirstRender((() => <p>This week’s list</p>) as RouteComponent);
    render(<List />);
    expect(screen.getByText('This week’s list')).toBeTruthy();
    expect(document.getElementById('first-frame')).toBeNull();
    expect(performance.getEntriesByName('start:rendered')).toHaveLength(1);
  });
});
