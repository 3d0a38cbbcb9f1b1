// Named points of the main window's start-up on the page's performance timeline, which the
// start-up benchmark reads back (entries named "start:<point>"). Each point is marked once.
import { createElement, useLayoutEffect } from 'react';
import type { RouteComponent } from '@tanstack/react-router';
import { dropFirstFrame } from './firstFrame';

export type StartPoint = 'script' | 'evaluated' | 'database' | 'reads' | 'rendered' | 'painted';

const marked = new Set<StartPoint>();

export function markStart(point: StartPoint): void {
  if (marked.has(point)) return;
  marked.add(point);
  performance.mark(`start:${point}`);
}

function markRendered() {
  markStart('rendered');
  // The page's own list replaces the picture of it in the same frame.
  dropFirstFrame();
  // The frame after the render is the one that shows it.
  requestAnimationFrame(() => setTimeout(() => markStart('painted'), 0));
}

/** The page with its first render marked; the router's preload of its code is kept. */
export function markingFirstRender(Page: RouteComponent): RouteComponent {
  function Marked() {
    useLayoutEffect(markRendered, []);
    return createElement(Page);
  }
  Marked.preload = Page.preload;
  return Marked;
}
