import type { IndexTotals } from './records';

// What a page sees when a command answers something other than the type it expects.
// Each builder takes a factory for its default so that callers never share (and
// mutate) one default object.

export const arrayElse =
  <T>(fallback: () => T) =>
  (answer: unknown): unknown[] | T =>
    Array.isArray(answer) ? answer : fallback();

// The rows of a list answer that are records (objects, not lists): a page reads a
// row's fields, so a row that is null, a number, a text or a list is skipped, the
// same way on every page. Any answer that is not a list has no rows.
export const objectRows = (answer: unknown): Record<string, unknown>[] =>
  Array.isArray(answer)
    ? answer.filter((row): row is Record<string, unknown> => row !== null && typeof row === 'object' && !Array.isArray(row))
    : [];

export const nullGives =
  <T>(fallback: () => T) =>
  (answer: unknown): unknown =>
    answer === null || answer === undefined ? fallback() : answer;

export const trueOnly = (answer: unknown): boolean => answer === true;

// A switch's state as the application read it; null when the answer says nothing
// (the page shows it as not known, never as a default).
export const booleanElseNull = (answer: unknown): boolean | null => (typeof answer === 'boolean' ? answer : null);

// A record (an object, not a list) as it came; anything else is no record.
export const recordElseNull = (answer: unknown): Record<string, unknown> | null =>
  answer !== null && typeof answer === 'object' && !Array.isArray(answer) ? (answer as Record<string, unknown>) : null;

// Counts by name from a list of [name, count] pairs; pairs of another shape are
// skipped. Anything but a list: null, the counts are not known.
export const countsElseNull = (answer: unknown): Map<string, number> | null => {
  if (!Array.isArray(answer)) return null;
  const counts = new Map<string, number>();
  for (const pair of answer) {
    if (!Array.isArray(pair) || typeof pair[0] !== 'string') continue;
    const n = pair[1];
    if (typeof n === 'number' && Number.isFinite(n) && n >= 0) counts.set(pair[0], (counts.get(pair[0]) ?? 0) + n);
  }
  return counts;
};

export const stringElseNull = (answer: unknown): string | null =>
  typeof answer === 'string' ? answer : null;

export const numberElseZero = (answer: unknown): number => (typeof answer === 'number' ? answer : 0);

export const nothing = (_answer: unknown): void => undefined;

export const unchanged = (answer: unknown): unknown => answer;

// A problem record when the answer has the sentence; anything else is no problem.
export const problemElseNull = (answer: unknown): { text: string; readable: boolean } | null => {
  if (answer === null || typeof answer !== 'object') return null;
  const { text, readable } = answer as { text?: unknown; readable?: unknown };
  return typeof text === 'string' && text !== '' ? { text, readable: readable === true } : null;
};

// The index's figures read at one moment (`index_totals`). A figure of another type
// is not known (null); anything but a record: null, none of them is known.
export const totalsElseNull = (answer: unknown): IndexTotals | null => {
  const record = recordElseNull(answer);
  if (!record) return null;
  const count = (value: unknown): number | null =>
    typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : null;
  const time = (value: unknown): number | null =>
    typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : null;
  return {
    conversations: count(record.conversations),
    messages: count(record.messages),
    minutes: count(record.minutes),
    sources: countsElseNull(record.sources),
    earliest: time(record.earliest),
    latest: time(record.latest),
    reading: record.reading === true,
  };
};
