import { describe, expect, it } from 'vitest';
import { limitCodePoints } from './textLimit';

describe('limitCodePoints', () => {
  const emoji = '😀'; // two UTF-16 units, one character
  it.each<[string, string, number, string]>([
    ['short text is kept', 'Buy milk', 500, 'Buy milk'],
    ['500 emoji are 1,000 units and still within the limit', emoji.repeat(500), 500, emoji.repeat(500)],
    ['501 emoji lose the last one whole', emoji.repeat(501), 500, emoji.repeat(500)],
    ['an emoji at the limit is not split', `${'a'.repeat(499)}${emoji}${emoji}`, 500, `${'a'.repeat(499)}${emoji}`],
    ['plain text over the limit', 'a'.repeat(600), 500, 'a'.repeat(500)],
    ['a small limit', 'abc', 2, 'ab'],
  ])('%s', (_name, text, limit, expected) => {
    const limited = limitCodePoints(text, limit);
    expect(limited).toBe(expected);
    expect(Array.from(limited).length).toBeLessThanOrEqual(limit);
  });
});
