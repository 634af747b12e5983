// A value a page reads from the application: undefined while it is asked, null
// when it could not be read (the command refused, answered something else, or the
// index it lives in cannot be read). A value not known is said so, never shown as
// a default: "0 conversations" or a switch's "On" would be taken for a fact.

export type Known<T> = T | null | undefined;

export const notKnown = 'not known';

// A figure: "…" while asked, "not known" when it could not be read.
export function figureText(value: Known<number>, format: (n: number) => string = (n) => n.toLocaleString()): string {
  if (value === undefined) return '…';
  if (value === null || !Number.isFinite(value)) return notKnown;
  return format(value);
}

// What a refused answer leaves: what was known before stays (an earlier answer is
// still the best there is), else it is not known.
export const keptOrNotKnown = <T>(value: Known<T>): Known<T> => (value === undefined ? null : value);

// A number the application counted; anything else is not known.
export const countOrNull = (value: unknown): number | null =>
  typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : null;

// A value kept in the index: not shown until it is known whether the index can be
// read (`problem` still undefined), and not known while it cannot, whatever the
// command answered.
export const fromIndex = <T>(problem: unknown, unreadable: boolean, value: Known<T>): Known<T> =>
  problem === undefined ? undefined : unreadable ? null : value;
