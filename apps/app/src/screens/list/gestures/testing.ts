import { vi } from 'vitest';

/** matchMedia answering the reduced-motion query as asked and everything else as not matching. */
export function preferReducedMotion(reduce: boolean) {
  vi.stubGlobal('matchMedia', (query: string) => ({
    matches: reduce && query.includes('reduce'),
    media: query,
    addEventListener: () => {},
    removeEventListener: () => {},
  }));
}

/** Gives elements carrying data-box the boxes named here; others get an empty box. */
export function stubBoxes(boxes: Record<string, { x: number; y?: number; width: number; height?: number }>) {
  return vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
    const box = boxes[this.dataset.box ?? ''] ?? { x: 0, width: 0 };
    const y = box.y ?? 0;
    const height = box.height ?? 0;
    return {
      x: box.x,
      y,
      left: box.x,
      top: y,
      width: box.width,
      height,
      right: box.x + box.width,
      bottom: y + height,
      toJSON: () => ({}),
    } as DOMRect;
  });
}

export const press = (pointerId = 1, extra: Partial<PointerEventInit> = {}) => ({
  pointerId,
  isPrimary: true,
  button: 0,
  ...extra,
});
