/** One rendered line of text, in pixels relative to the text's box; top is where the strike sits. */
export interface StrikeLine {
  left: number;
  top: number;
  width: number;
}

interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

/**
 * Folds the client rectangles of a text range into one strike line per rendered line: a
 * rectangle within 1 px of a known line widens it (inline pieces of one line), otherwise it
 * starts a new line. Lines come out in reading order, top to bottom.
 */
export function measureStrikeLines(rects: Iterable<Rect>, box: { left: number; top: number }): StrikeLine[] {
  const lines: StrikeLine[] = [];
  for (const rect of rects) {
    if (!(rect.width > 0)) continue;
    const top = rect.top - box.top + rect.height * 0.55;
    const left = rect.left - box.left;
    const line = lines.find((l) => Math.abs(l.top - top) <= 1);
    if (line) {
      const right = Math.max(line.left + line.width, left + rect.width);
      line.left = Math.min(line.left, left);
      line.width = right - line.left;
    } else {
      lines.push({ left, top, width: rect.width });
    }
  }
  return lines.sort((a, b) => a.top - b.top);
}

const clampPercent = (p: number) => Math.min(100, Math.max(0, Number.isFinite(p) ? p : 0));

/** How much of each line is struck at `progress` percent of the whole text, in reading order. */
export function strikeShares(lines: readonly StrikeLine[], progress: number): number[] {
  const total = lines.reduce((sum, line) => sum + line.width, 0);
  let left = (total * clampPercent(progress)) / 100;
  return lines.map((line) => {
    const share = Math.max(0, Math.min(line.width, left));
    left -= share;
    return share;
  });
}

export function sameLines(a: readonly StrikeLine[], b: readonly StrikeLine[]): boolean {
  return (
    a.length === b.length &&
    a.every((l, i) => {
      const o = b[i];
      return o !== undefined && l.left === o.left && l.top === o.top && l.width === o.width;
    })
  );
}

export const ZIGZAG_STEP = 3.85;
export const ZIGZAG_HEIGHT = 7;

/** A zig-zag across a whole line: from the bottom left, up first, alternating, one step per 3.85 px. */
export function zigzagPath(width: number): string {
  const steps = Math.ceil(Math.max(0, width) / ZIGZAG_STEP);
  let d = `M0 ${ZIGZAG_HEIGHT}`;
  for (let i = 0; i < steps; i++) d += ` l${ZIGZAG_STEP} ${i % 2 === 0 ? -ZIGZAG_HEIGHT : ZIGZAG_HEIGHT}`;
  return d;
}
