import { describe, expect, it } from 'vitest';
import { publishDeduped } from './publishDeduped';

describe('publishDeduped', () => {
  it('sends the first value and then only values that differ in content', () => {
    const sent: unknown[] = [];
    const publish = publishDeduped<unknown>((value) => sent.push(value));
    publish(null);
    publish(null);
    publish({ a: 1, list: [{ b: 2 }] });
    publish({ a: 1, list: [{ b: 2 }] });
    publish({ a: 1, list: [{ b: 3 }] });
    publish({ a: 1, list: [{ b: 3 }], extra: undefined });
    publish(null);
    expect(sent).toEqual([
      null,
      { a: 1, list: [{ b: 2 }] },
      { a: 1, list: [{ b: 3 }] },
      { a: 1, list: [{ b: 3 }], extra: undefined },
      null,
    ]);
  });
});
