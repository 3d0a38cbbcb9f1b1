// The quick-add phrase grammar: a date or repeat phrase at the end of a line turns the line into a
// task that lands later or repeats. Pure; dates are YYYY-MM-DD texts and every step works on the
// calendar date, so no time zone or daylight-saving change moves a day.
//
// Linear in the line's length: the line is trimmed once and only the last few words are read
// (a phrase has at most seven), so a pasted wall of text costs one pass.
import {
  addDays,
  dateParts,
  daysInMonth,
  formatDateParts,
  isValidDate,
  weekdayOf,
  type LocalDate,
  type RepeatRule,
} from '../../domain';

export interface ParsedQuickAddLine {
  title: string;
  /** Absent for a plain line. */
  rule?: RepeatRule;
  /** The matched phrase as typed; absent for a plain line. */
  suffix?: string;
}

export const weekdayPrefixes = ['sun', 'mon', 'tue', 'wed', 'thu', 'fri', 'sat'] as const;
export const monthPrefixes = [
  'jan',
  'feb',
  'mar',
  'apr',
  'may',
  'jun',
  'jul',
  'aug',
  'sep',
  'oct',
  'nov',
  'dec',
] as const;

const WEEKDAY_WORDS = new Set([
  'sun',
  'sunday',
  'mon',
  'monday',
  'tue',
  'tuesday',
  'wed',
  'wednesday',
  'thu',
  'thursday',
  'fri',
  'friday',
  'sat',
  'saturday',
]);

// The longest phrase: every n years on the mar 4th.
const MAX_PHRASE_WORDS = 7;

// The same white space as String.prototype.trim and the \s class.
function isWhite(code: number): boolean {
  if (code <= 0x20) return code === 0x20 || (code >= 0x09 && code <= 0x0d);
  return (
    code === 0xa0 ||
    code === 0x1680 ||
    (code >= 0x2000 && code <= 0x200a) ||
    code === 0x2028 ||
    code === 0x2029 ||
    code === 0x202f ||
    code === 0x205f ||
    code === 0x3000 ||
    code === 0xfeff
  );
}

interface Word {
  text: string; // lower-cased
  start: number; // index in the trimmed line
}

/** The last `count` words of the line (fewer when it has fewer), read from the end. */
function lastWords(line: string, count: number): Word[] {
  const words: Word[] = [];
  let end = line.length;
  while (words.length < count && end > 0) {
    while (end > 0 && isWhite(line.charCodeAt(end - 1))) end--;
    if (end === 0) break;
    let start = end;
    while (start > 0 && !isWhite(line.charCodeAt(start - 1))) start--;
    words.unshift({ text: line.slice(start, end).toLowerCase(), start });
    end = start;
  }
  return words;
}

/** The date `word`'s weekday falls on next, counting from today; with skipToday, never today. */
export function nextWeekday(today: LocalDate, word: string, skipToday: boolean): LocalDate {
  const index = (weekdayPrefixes as readonly string[]).indexOf(word.slice(0, 3).toLowerCase());
  let offset = (index - weekdayOf(today) + 7) % 7;
  if (skipToday && offset === 0) offset = 7;
  return addDays(today, offset);
}

export type LandingUnit = 'month' | 'quarter' | 'year';

/** Day `day` of this month (quarter, year), or of the next one when that day has passed; the day is limited to the month's end. */
export function landingDate(today: LocalDate, day: number, unit: LandingUnit, month?: number): LocalDate {
  const now = dateParts(today);
  let year = now.year;
  let m = month ?? now.month;
  if (unit === 'quarter') m = Math.floor((m - 1) / 3) * 3 + 1;
  const candidate = () => formatDateParts(year, m, Math.min(day, daysInMonth(year, m)));
  let date = candidate();
  if (date < today) {
    m += unit === 'year' ? 12 : unit === 'quarter' ? 3 : 1;
    year += Math.floor((m - 1) / 12);
    m = ((m - 1) % 12) + 1;
    date = candidate();
  }
  return date;
}

const isDigits = (text: string, max: number) => text.length >= 1 && text.length <= max && /^[0-9]+$/.test(text);
const isNumberWord = (text: string) => isDigits(text, 2);
const DAY_WORD = /^([0-9]{1,2})(st|nd|rd|th)?$/;
const UNIT_WORD = /^(week|month|quarter|year)s?$/;

type Phrase =
  | { kind: 'today' | 'tomorrow' | 'next-week' | 'next-month' }
  | { kind: 'date'; date: string }
  | { kind: 'weekday'; word: string }
  | { kind: 'every-weekday'; word: string }
  | { kind: 'every-unit'; unit: 'week' | 'month' | 'quarter' | 'year'; interval: number; words: string[] };

/** Whether the words are one whole phrase as the loose match reads it (any white space between words). */
function matchPhrase(words: readonly string[]): Phrase | undefined {
  const [first, second] = words;
  if (words.length === 1) {
    if (first === 'today' || first === 'tomorrow') return { kind: first };
    if (/^[0-9]{4}-[0-9]{2}-[0-9]{2}$/.test(first!)) return { kind: 'date', date: first! };
    if (WEEKDAY_WORDS.has(first!)) return { kind: 'weekday', word: first! };
    return undefined;
  }
  if (words.length === 2 && first === 'next' && (second === 'week' || second === 'month')) {
    return { kind: second === 'week' ? 'next-week' : 'next-month' };
  }
  if (first !== 'every') return undefined;
  if (words.length === 2) return WEEKDAY_WORDS.has(second!) ? { kind: 'every-weekday', word: second! } : undefined;
  // every [n] unit(s) on [the] ...
  let i = 1;
  let interval = 1;
  if (isNumberWord(words[i]!)) interval = Number(words[i++]);
  const unit = UNIT_WORD.exec(words[i++] ?? '')?.[1] as 'week' | 'month' | 'quarter' | 'year' | undefined;
  if (!unit || words[i++] !== 'on') return undefined;
  const rest = words.slice(i);
  const tail = rest[0] === 'the' ? rest.slice(1) : rest;
  const fits = (candidate: readonly string[]) => {
    if (unit === 'week') return candidate.length === 1 && /^[a-z]+$/.test(candidate[0]!);
    if (unit === 'year')
      return candidate.length === 2 && /^[a-z]+$/.test(candidate[0]!) && DAY_WORD.test(candidate[1]!);
    return candidate.length === 1 && DAY_WORD.test(candidate[0]!);
  };
  // "the" is optional; a lone "the" may also be read as the word itself (then it is refused later).
  if (!fits(tail) && !fits(rest)) return undefined;
  return { kind: 'every-unit', unit, interval, words: fits(tail) ? tail : rest };
}

// The repeat phrases read exactly this way once lower-cased: single spaces up to the rest.
const STRICT_REPEAT = /^every ([0-9]{1,2} )?(week|month|quarter|year)s? on (the )?/;

function plain(line: string): ParsedQuickAddLine {
  return { title: line };
}

/** Reads one line of quick add: a title, and when a phrase ends the line, the rule it gives. */
export function parseQuickAddLine(line: string, today: LocalDate): ParsedQuickAddLine {
  const trimmed = line.trim();
  const words = lastWords(trimmed, MAX_PHRASE_WORDS + 1);
  const todayValid = isValidDate(today);
  const result = (start: number, rule: RepeatRule): ParsedQuickAddLine => ({
    title: trimmed.slice(0, start).trim(),
    rule,
    suffix: trimmed.slice(start),
  });

  // The daily form, every [n] day(s), is read here with any run of digits as its count; a count
  // outside 1 to 99 falls through to the phrases below.
  if (todayValid) {
    for (const size of [3, 2]) {
      const tail = words.slice(-size);
      if (tail.length !== size || words.length <= size) continue;
      const [every, middle] = tail;
      const last = tail[size - 1]!.text;
      if (every!.text !== 'every' || (last !== 'day' && last !== 'days')) continue;
      if (size === 3 && !/^[0-9]+$/.test(middle!.text)) continue;
      const interval = size === 3 ? Number(middle!.text) : 1;
      if (interval >= 1 && interval <= 99) {
        return result(every!.start, { frequency: 'day', interval, firstDate: today });
      }
      break;
    }
  }
  // Every other phrase counts from today: without a valid one the whole line is the title.
  if (!todayValid) return plain(trimmed);

  // The shortest title: the longest run of final words that is one whole phrase.
  for (let size = Math.min(MAX_PHRASE_WORDS, words.length - 1); size >= 1; size--) {
    const tail = words.slice(-size);
    const phrase = matchPhrase(tail.map((w) => w.text));
    if (!phrase) continue;
    const start = tail[0]!.start;
    const rule = ruleOf(phrase, trimmed.slice(start).toLowerCase(), today);
    return rule ? result(start, rule) : plain(trimmed);
  }
  return plain(trimmed);
}

/** The rule a phrase gives, or nothing when the phrase is refused. */
function ruleOf(phrase: Phrase, typed: string, today: LocalDate): RepeatRule | undefined {
  const once = (firstDate: LocalDate): RepeatRule => ({ frequency: 'once', interval: 1, firstDate });
  switch (phrase.kind) {
    case 'today':
      return once(today);
    case 'tomorrow':
      return once(addDays(today, 1));
    case 'next-week': {
      // The next Monday after today, whatever the week start setting.
      return once(nextWeekday(today, 'mon', true));
    }
    case 'next-month': {
      const { year, month } = dateParts(today);
      return once(month === 12 ? formatDateParts(year + 1, 1, 1) : formatDateParts(year, month + 1, 1));
    }
    case 'date':
      return isValidDate(phrase.date) && phrase.date >= today ? once(phrase.date) : undefined;
    case 'weekday':
      return once(nextWeekday(today, phrase.word, true));
    case 'every-weekday':
      if (typed !== `every ${phrase.word}`) return undefined;
      return { frequency: 'week', interval: 1, firstDate: nextWeekday(today, phrase.word, false) };
    case 'every-unit':
      return repeatRuleOf(phrase, typed, today);
  }
}

function repeatRuleOf(
  phrase: Extract<Phrase, { kind: 'every-unit' }>,
  typed: string,
  today: LocalDate,
): RepeatRule | undefined {
  const strict = STRICT_REPEAT.exec(typed);
  if (!strict) return undefined;
  const { unit, interval } = phrase;
  if (interval < 1 || interval > 99) return undefined;
  const rest = typed.slice(strict[0].length);
  if (unit === 'week') {
    const word = phrase.words[0]!;
    if (!WEEKDAY_WORDS.has(word)) return undefined;
    return { frequency: 'week', interval, firstDate: nextWeekday(today, word, false) };
  }
  const day = Number(/[0-9]+/.exec(rest)?.[0] ?? NaN);
  if (!(day >= 1 && day <= 31)) return undefined;
  let month: number | undefined;
  if (unit === 'year') {
    const index = (monthPrefixes as readonly string[]).indexOf(phrase.words[0]!.slice(0, 3));
    if (index < 0) return undefined;
    month = index + 1;
  }
  const firstDate = landingDate(today, day, unit, month);
  // The day is limited to the month's end: a month without that day is refused.
  if (dateParts(firstDate).day !== day) return undefined;
  return { frequency: unit, interval, firstDate };
}
