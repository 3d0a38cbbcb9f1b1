import { useMatch } from '@tanstack/react-router';

export type ResultsPeriod = 'week' | 'month' | 'quarter';

export interface ResultsSearch {
  period: ResultsPeriod;
  date?: string;
}

const DATE_SHAPE = /^\d{4}-\d{2}-\d{2}$/;

/** The local noon of a real calendar date written YYYY-MM-DD, or nothing. */
export function isResultsDate(text: unknown): Date | undefined {
  if (typeof text !== 'string' || !DATE_SHAPE.test(text)) return undefined;
  const date = new Date(`${text}T12:00:00`);
  if (Number.isNaN(date.getTime())) return undefined;
  const pad = (n: number) => String(n).padStart(2, '0');
  const back = `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
  return back === text ? date : undefined;
}

export function validateResultsSearch(search: Record<string, unknown>): ResultsSearch {
  const period = search.period === 'month' || search.period === 'quarter' ? search.period : 'week';
  const result: ResultsSearch = { period };
  if (isResultsDate(search.date)) result.date = search.date as string;
  return result;
}

/** The results page's period and date: only what the route validated, never other parameters. */
export function useResultsSearch(): ResultsSearch {
  return useMatch({ from: '/results', select: (match) => match._strictSearch as ResultsSearch });
}
