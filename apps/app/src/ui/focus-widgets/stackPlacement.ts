export interface AnchorBox {
  top: number;
  bottom: number;
  left: number;
  width: number;
}

export interface StackListPlacement {
  upward: boolean;
  left: number;
  width: number;
  maxHeight: number;
  /** Distance from the viewport top (downward) or bottom (upward) to the list's near edge. */
  offset: number;
}

const MARGIN = 14;
const GAP = 6;

/** Where the open stack list goes: below its anchor unless that is cramped and above is roomier. */
export function placeStackList(anchor: AnchorBox, viewport: { width: number; height: number }): StackListPlacement {
  const below = viewport.height - anchor.bottom - MARGIN;
  const above = anchor.top - MARGIN;
  const upward = below < 160 && above > below;
  return {
    upward,
    left: Math.max(8, Math.min(anchor.left, viewport.width - anchor.width - 8)),
    width: Math.min(anchor.width, viewport.width - 16),
    maxHeight: Math.max(0, Math.min(280, upward ? above : below)),
    offset: upward ? viewport.height - anchor.top + GAP : anchor.bottom + GAP,
  };
}
