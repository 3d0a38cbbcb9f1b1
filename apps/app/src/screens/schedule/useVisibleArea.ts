import { useEffect, useState } from 'react';

export interface VisibleArea {
  /** Distance from the layout viewport's bottom to the visible area's bottom (the on-screen keyboard). */
  bottom: number;
  height: number;
}

export function readVisibleArea(win: Pick<Window, 'innerHeight' | 'visualViewport'>): VisibleArea {
  const viewport = win.visualViewport;
  if (!viewport) return { bottom: 0, height: win.innerHeight };
  return {
    bottom: Math.max(0, win.innerHeight - viewport.height - viewport.offsetTop),
    height: viewport.height,
  };
}

/** The part of the window a bottom sheet can use, followed while `active`. */
export function useVisibleArea(active: boolean): VisibleArea {
  const [area, setArea] = useState<VisibleArea>(() => readVisibleArea(window));
  useEffect(() => {
    if (!active) return;
    const update = () =>
      setArea((previous) => {
        const next = readVisibleArea(window);
        return next.bottom === previous.bottom && next.height === previous.height ? previous : next;
      });
    update();
    const viewport = window.visualViewport;
    if (!viewport) return;
    viewport.addEventListener('resize', update);
    viewport.addEventListener('scroll', update);
    return () => {
      viewport.removeEventListener('resize', update);
      viewport.removeEventListener('scroll', update);
    };
  }, [active]);
  return area;
}
