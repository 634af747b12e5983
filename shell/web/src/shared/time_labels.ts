// How long ago something happened, in whole days counted back from now (not
// calendar days), and the part of the day a greeting names.

import { formatDate } from './date_format';

const dayMs = 86_400_000;

const daysSince = (thenMs: number, nowMs: number) => Math.floor((nowMs - thenMs) / dayMs);

// Lists of conversations: a time in Unix milliseconds.
export function relativeTime(thenMs: number, nowMs: number): string {
  const days = daysSince(thenMs, nowMs);
  if (days <= 0) return 'today';
  if (days === 1) return 'yesterday';
  if (days < 30) return `${days}d ago`;
  return `${Math.round(days / 30)}mo ago`;
}

// Handovers: a time in Unix seconds; older than a month, the locale's short date.
export function relativeDate(thenSecs: number, nowMs: number): string {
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
