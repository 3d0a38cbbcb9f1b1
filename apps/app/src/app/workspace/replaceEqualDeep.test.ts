import { describe, expect, it } from 'vitest';
import { replaceEqualDeep } from './replaceEqualDeep';

describe('replaceEqualDeep', () => {
  it.each([
    ['equal objects', { a: 1, b: { c: [1, 2] } }, { a: 1, b: { c: [1, 2] } }, true],
    ['equal arrays', [{ id: 1 }, { id: 2 }], [{ id: 1 }, { id: 2 }], true],
    ['a changed leaf', { a: 1, b: { c: 2 } }, { a: 1, b: { c: 3 } }, false],
    ['an added key', { a: 1 }, { a: 1, b: 2 }, false],
    ['a removed key', { a: 1, b: 2 }, { a: 1 }, false],
    ['a longer array', [1, 2], [1, 2, 3], false],
    ['a key that became undefined', { a: 1 }, { a: 1, b: undefined }, false],
  ])('%s', (_, a, b, same) => {
    const result = replaceEqualDeep(a, b);
    expect(result === a).toBe(same);
    expect(result).toEqual(b);
  });

  it('keeps unchanged branches and replaces changed ones', () => {
    const a = {
      tasks: [
        { id: 't1', title: 'A' },
        { id: 't2', title: 'B' },
      ],
      pass: { phase: 'choosing' },
    };
    const b = {
      tasks: [
        { id: 't1', title: 'A' },
        { id: 't2', title: 'B2' },
      ],
      pass: { phase: 'choosing' },
    };
    const result = replaceEqualDeep(a, b);
    expect(result).not.toBe(a);
    expect(result.pass).toBe(a.pass);
    expect(result.tasks[0]).toBe(a.tasks[0]);
    expect(result.tasks[1]).not.toBe(a.tasks[1]);
    expect(result.tasks[1]).toEqual({ id: 't2', title: 'B2' });
  });

  it.each([
    ['a shorter array', [{ id: 1 }, { id: 2 }, { id: 3 }], [{ id: 1 }, { id: 2 }]],
    ['a longer array', [{ id: 1 }, { id: 2 }], [{ id: 1 }, { id: 2 }, { id: 3 }]],
    ['an array changed in the middle', [{ id: 1 }, { id: 2 }, { id: 3 }], [{ id: 1 }, { id: 9 }, { id: 3 }]],
  ])('keeps the equal entries of %s', (_, a, b) => {
    const result = replaceEqualDeep(a, b);
    expect(result).toEqual(b);
    result.forEach((entry, i) => expect(entry === a[i]).toBe(JSON.stringify(entry) === JSON.stringify(a[i])));
  });

  it.each([
    ['a changed value', { a: 1, b: { c: 1 }, d: 1 }, { b: { c: 1 }, a: 2, d: 1 }],
    ['an added key', { a: { c: 1 }, b: 1 }, { b: 1, x: 1, a: { c: 1 } }],
    ['a removed key', { a: { c: 1 }, b: 1, d: 1 }, { d: 1, a: { c: 1 } }],
  ])('answers %s in the new key order, with the old equal branches', (_, a, b) => {
    const result = replaceEqualDeep(a, b) as Record<string, unknown>;
    expect(result).not.toBe(a);
    expect(Object.keys(result)).toEqual(Object.keys(b));
    expect(result).toEqual(b);
    expect(result.a === (a as Record<string, unknown>).a).toBe(typeof b.a === 'object');
  });

  it.each([
    ['class instances', new Date(0), new Date(0)],
    // eslint-disable-next-line no-sparse-arrays -- the holes are the case under test
    ['sparse arrays', Object.assign([1, , 3], {}), [1, , 3]],
    ['arrays with extra keys', Object.assign([1], { x: 1 }), Object.assign([1], { x: 1 })],
    ['a map', new Map([[1, 1]]), new Map([[1, 1]])],
  ])('answers the new value for %s', (_, a, b) => {
    expect(replaceEqualDeep(a, b)).toBe(b);
  });

  it('stops sharing below 500 levels', () => {
    const deep = (n: number): object => (n === 0 ? { leaf: 1 } : { next: deep(n - 1) });
    const a = deep(600);
    const b = deep(600);
    expect(() => replaceEqualDeep(a, b)).not.toThrow();
    expect(replaceEqualDeep(a, b)).not.toBe(a);
    expect(replaceEqualDeep(deep(100), deep(100))).toEqual(deep(100));
  });
});
