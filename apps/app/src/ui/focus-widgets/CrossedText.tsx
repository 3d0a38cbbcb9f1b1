import { useCallback, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { measureStrikeLines, sameLines, strikeShares, zigzagPath, ZIGZAG_HEIGHT, type StrikeLine } from './strikeLines';

export interface CrossedTextProps {
  children: ReactNode;
  /** 0..100 of the whole text, struck line by line in reading order. */
  progress: number;
  thickness?: number;
  /** 0..100 of the text scribbled over with a zig-zag. */
  secondProgress?: number;
}

function readLines(box: HTMLElement, text: HTMLElement): StrikeLine[] {
  const range = document.createRange();
  range.selectNodeContents(text);
  const rects = typeof range.getClientRects === 'function' ? Array.from(range.getClientRects()) : [];
  return measureStrikeLines(rects, box.getBoundingClientRect());
}

/** Text with a strike line drawn over each of its rendered lines. */
export function CrossedText({ children, progress, thickness = 1, secondProgress = 0 }: CrossedTextProps) {
  const box = useRef<HTMLSpanElement>(null);
  const text = useRef<HTMLSpanElement>(null);
  const [lines, setLines] = useState<StrikeLine[]>([]);

  const measured = useRef<string | null>(null);

  const measure = useCallback(() => {
    const boxEl = box.current;
    const textEl = text.current;
    if (!boxEl || !textEl) return;
    measured.current = textEl.textContent;
    const next = readLines(boxEl, textEl);
    setLines((prev) => (sameLines(prev, next) ? prev : next));
  }, []);

  // Text with nothing struck draws no lines, so it reads no layout: a list of rows at rest would
  // otherwise force a layout and a second render of every row as it first shows.
  const drawn = progress > 0 || secondProgress > 0;

  // Measured on layout changes only (text, size, fonts), never per frame of a slide: the owner
  // re-renders on every slider move, so the text is compared rather than the children prop.
  useLayoutEffect(() => {
    if (!drawn) measured.current = null;
    else if (text.current && text.current.textContent !== measured.current) measure();
  });

  useLayoutEffect(() => {
    const boxEl = box.current;
    if (!boxEl || !drawn) return;
    let live = true;
    const again = () => {
      if (live) measure();
    };
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(again) : null;
    observer?.observe(boxEl);
    const fonts = typeof document !== 'undefined' ? document.fonts : undefined;
    void fonts?.ready.then(again);
    fonts?.addEventListener?.('loadingdone', again);
    return () => {
      live = false;
      observer?.disconnect();
      fonts?.removeEventListener?.('loadingdone', again);
    };
  }, [measure, drawn]);

  const struck = strikeShares(lines, progress);
  const scribbled = secondProgress > 0 ? strikeShares(lines, secondProgress) : [];

  return (
    <span ref={box} className="relative block">
      <span ref={text}>{children}</span>
      <span aria-hidden="true" className="pointer-events-none absolute inset-0">
        {lines.map((line, i) => {
          const share = struck[i] ?? 0;
          return share > 0 ? (
            <span
              key={`s${i}`}
              data-strike=""
              className="absolute rounded-full bg-primary"
              style={{ left: line.left, top: line.top - thickness / 2, width: share, height: thickness }}
            />
          ) : null;
        })}
        {lines.map((line, i) => {
          const share = scribbled[i] ?? 0;
          return share > 0 ? (
            <span
              key={`z${i}`}
              data-scribble=""
              className="absolute overflow-hidden text-foreground"
              style={{ left: line.left, top: line.top - ZIGZAG_HEIGHT / 2, width: share, height: ZIGZAG_HEIGHT }}
            >
              <svg width={line.width} height={ZIGZAG_HEIGHT} className="block overflow-visible" fill="none">
                <path
                  d={zigzagPath(line.width)}
                  stroke="currentColor"
                  strokeWidth={1.25}
                  strokeLinejoin="round"
                  strokeLinecap="round"
                />
              </svg>
            </span>
          ) : null;
        })}
      </span>
    </span>
  );
}
