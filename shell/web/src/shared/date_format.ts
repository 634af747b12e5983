// Dates in the system's (or a given) locale, through one Intl.DateTimeFormat per
// locale and form, made on first use and kept. Date.toLocaleDateString builds a new
// formatter on every call, which costs about a millisecond: a list of a few hundred
// dates spent most of its drawing there.

const forms = {
  // "Monday"
  weekday: { weekday: 'long' },
  // "4 Jun"
  dayMonth: { day: 'numeric', month: 'short' },
  // "12/05/2025"
  short: { dateStyle: 'short' },
} as const satisfies Record<string, Intl.DateTimeFormatOptions>;

export type DateForm = keyof typeof forms;

const formatters = new Map<string, Intl.DateTimeFormat>();

// The largest time a JavaScript date holds, either side of 1970.
const dateLimitMs = 8.64e15;

// "" for a time no date holds (not finite, or beyond ±8.64e15 ms): the formatter
// would throw, and one such date must not take a page down with it.
export function formatDate(ms: number, form: DateForm, locale?: string): string {
  if (!Number.isFinite(ms) || Math.abs(ms) > dateLimitMs) return '';
  const key = `${form} ${locale ?? ''}`;
  let formatter = formatters.get(key);
  if (!formatter) {
    formatter = new Intl.DateTimeFormat(locale, forms[form]);
    formatters.set(key, formatter);
  }
  return formatter.format(ms);
}
