// How long ago something happened, in whole days counted back from now (not
// calendar days), and the part of the day a greeting names.

import { formatDate } from './date_format';

const dayMs = 86_400_000;

// How far ahead of this computer's clock a time may lie and still be taken as
// now: another computer's clock (a synced folder, an export) can be ahead by
// that much. A time further ahead (the year 2999, 9999) is no time anything
// happened, and counts as not known.
export const clockSlackMs = dayMs;

// Whether a time in Unix milliseconds is one something can have happened at: a
// finite time after 1970 and not ahead of now by more than the slack.
export function knownTime(thenMs: unknown, nowMs: number): thenMs is number {
  return typeof thenMs === 'number' && Number.isFinite(thenMs) && thenMs > 0 && thenMs <= nowMs + clockSlackMs;
}

// A time given, but further ahead than the slack: the conversation happened, when is
// not known. It is listed (it can be picked) with its date said to be not known.
export function aheadTime(thenMs: unknown, nowMs: number): thenMs is number {
  return typeof thenMs === 'number' && Number.isFinite(thenMs) && thenMs > nowMs + clockSlackMs;
}

export const dateNotKnown = 'date not known';

const daysSince = (thenMs: number, nowMs: number) => Math.floor((nowMs - thenMs) / dayMs);

// Lists of conversations: a time in Unix milliseconds; "" for a time not known.
export function relativeTime(thenMs: number, nowMs: number): string {
  if (!knownTime(thenMs, nowMs)) return '';
  const days = daysSince(thenMs, nowMs);
  if (days <= 0) return 'today';
  if (days === 1) return 'yesterday';
  if (days < 30) return `${days}d ago`;
  return `${Math.round(days / 30)}mo ago`;
}

// Handovers: a time in Unix seconds; older than a month, the locale's short date;
// "" for a time not known.
export function relativeDate(thenSecs: number, nowMs: number): string {
  if (!knownTime(thenSecs * 1000, nowMs)) return '';
  const days = daysSince(thenSecs * 1000, nowMs);
  if (days <= 0) return 'today';
  if (days === 1) return 'yesterday';
  if (days < 30) return `${days} days ago`;
  return formatDate(thenSecs * 1000, 'short');
}

export function dayPart(hour: number): 'morning' | 'afternoon' | 'evening' {
  if (hour < 5) return 'evening';
  if (hour < 12) return 'morning';
  if (hour < 18) return 'afternoon';
  return 'evening';
}
