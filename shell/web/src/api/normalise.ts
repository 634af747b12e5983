// What a page sees when a command answers something other than the type it expects.
// Each builder takes a factory for its default so that callers never share (and
// mutate) one default object.

export const arrayElse =
  <T>(fallback: () => T) =>
  (answer: unknown): unknown[] | T =>
    Array.isArray(answer) ? answer : fallback();

export const nullGives =
  <T>(fallback: () => T) =>
  (answer: unknown): unknown =>
    answer === null || answer === undefined ? fallback() : answer;

export const trueOnly = (answer: unknown): boolean => answer === true;

export const stringElseNull = (answer: unknown): string | null =>
  typeof answer === 'string' ? answer : null;

export const numberElseZero = (answer: unknown): number => (typeof answer === 'number' ? answer : 0);

export const nothing = (_answer: unknown): void => undefined;

export const unchanged = (answer: unknown): unknown => answer;
