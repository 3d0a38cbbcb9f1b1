import { describe, expect, it } from 'vitest';
import { PageLocks } from './locks';

describe('PageLocks', () => {
  it('runs holders of one name one at a time, in arrival order, past failures', async () => {
    const locks = new PageLocks();
    const seen: string[] = [];
    const hold = (label: string, ms: number, fail = false) =>
      locks.request('quorv-sync:a', async () => {
        seen.push(`${label}+`);
        await new Promise((resolve) => setTimeout(resolve, ms));
        seen.push(`${label}-`);
        if (fail) throw new Error(label);
        return label;
      });
    const other = locks.request('quorv-sync:b', async () => {
      seen.push('other');
    });
    const results = await Promise.allSettled([hold('one', 20, true), hold('two', 1), hold('three', 1), other]);
    expect(results.map((r) => r.status)).toEqual(['rejected', 'fulfilled', 'fulfilled', 'fulfilled']);
    expect(seen.filter((s) => s !== 'other')).toEqual(['one+', 'one-', 'two+', 'two-', 'three+', 'three-']);
    expect(seen.indexOf('other')).toBeLessThan(seen.indexOf('one-'));
  });
});
