import { describe, expect, it } from 'vitest';
import { easeOutBounce, reboundValue } from './bounceBack';

describe('easeOutBounce', () => {
  it.each([
    [0, 0],
    [0.2, 0.3025],
    [0.5, 0.765625],
    [0.8, 0.94],
    [0.95, 0.98453125],
    [1, 1],
  ])('b(%s) = %s', (x, y) => {
    expect(easeOutBounce(x)).toBeCloseTo(y, 6);
  });

  it('is continuous where its pieces meet and never leaves 0..1', () => {
    for (const edge of [1 / 2.75, 2 / 2.75, 2.5 / 2.75]) {
      expect(easeOutBounce(edge - 1e-9)).toBeCloseTo(easeOutBounce(edge), 6);
    }
    for (let x = 0; x <= 1; x += 0.01) {
      const y = easeOutBounce(x);
      expect(y).toBeGreaterThanOrEqual(0);
      expect(y).toBeLessThanOrEqual(1.0000001);
    }
  });
});

describe('reboundValue', () => {
  it.each([
    [80, 0, 80],
    [80, 210, 80 * (1 - 0.765625)],
    [80, 420, 0],
    [80, 1000, 0],
  ])('from %s after %s ms is %s', (start, elapsed, value) => {
    expect(reboundValue(start, elapsed)).toBeCloseTo(value, 6);
  });

  it('bounces: the value rises again between the falls', () => {
    const values = Array.from({ length: 43 }, (_, i) => reboundValue(100, i * 10));
    const rises = values.filter((v, i) => i > 0 && v > (values[i - 1] ?? 0));
    expect(rises.length).toBeGreaterThan(0);
    expect(values.at(-1)).toBe(0);
  });
});
