/** Titles and the other one-line texts hold at most this many characters (code points). */
export const TITLE_CHARACTERS = 500;

/**
 * Cuts a typed or pasted text to its limit in code points. HTML's maxLength counts UTF-16 units,
 * so it would stop an emoji-rich title short of the limit or split an emoji in two.
 */
export function limitCodePoints(text: string, limit: number = TITLE_CHARACTERS): string {
  if (text.length <= limit) return text;
  let count = 0;
  let end = 0;
  for (const point of text) {
    if (count === limit) return text.slice(0, end);
    count += 1;
    end += point.length;
  }
  return text;
}
