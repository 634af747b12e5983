// Which recent conversations the picker offers, best first: a conversation with
// substance (turns, time spent, a project or branch) that ended recently.

import type { WorkItem } from '../../api/records';
import { formatDate } from '../../shared/date_format';
import { aheadTime, dateNotKnown, knownTime } from '../../shared/time_labels';

export const rankingLimits = {
  turnSaturation: 40,
  minuteSaturation: 120,
  recencyHours: 72,
  recencyFloor: 0.45,
  threshold: 0.08,
  turnWeight: 0.35,
  minuteWeight: 0.35,
  placeWeight: 0.3,
} as const;

const hourMs = 3_600_000;
const dayMs = 86_400_000;

export interface RankedRow {
  item: WorkItem & { sessionId: string };
  score: number;
  // Why it is listed: when it ended and how big it was.
  reason: string;
}

export function clamp(value: number): number {
  if (!Number.isFinite(value) || value < 0) return 0;
  return value > 1 ? 1 : value;
}

const isNumber = (value: unknown): value is number => typeof value === 'number';
const filled = (value: unknown): boolean => typeof value === 'string' && value !== '';

export function substance(item: WorkItem): number {
  const place = (filled(item.project) ? 0.5 : 0) + (filled(item.branch) ? 0.5 : 0);
  if (!isNumber(item.turns) && !isNumber(item.activeMinutes)) return clamp(0.5 * 0.6 + place * 0.4);
  if (!isNumber(item.turns) || item.turns <= 1) return 0;
  const { turnSaturation, minuteSaturation, turnWeight, minuteWeight, placeWeight } = rankingLimits;
  let sum = clamp(Math.log(item.turns) / Math.log(turnSaturation)) * turnWeight;
  let weights = turnWeight;
  if (isNumber(item.activeMinutes) && item.activeMinutes > 0) {
    sum += clamp(item.activeMinutes / minuteSaturation) * minuteWeight;
    weights += minuteWeight;
  }
  if (filled(item.project) || filled(item.branch)) {
    sum += place * placeWeight;
    weights += placeWeight;
  }
  return clamp(sum / weights);
}

export function recencyWeight(endedAt: number, now: number): number {
  const hours = Math.max(0, (now - endedAt) / hourMs);
  const { recencyFloor, recencyHours } = rankingLimits;
  return recencyFloor + (1 - recencyFloor) * Math.exp(-hours / recencyHours);
}

const localMidnight = (ms: number): number => {
  const day = new Date(ms);
  return new Date(day.getFullYear(), day.getMonth(), day.getDate()).getTime();
};

// Today's midnight, worked out once for all the rows of one ranking.
let today = { now: Number.NaN, midnight: Number.NaN };
const midnightOf = (now: number): number => {
  if (today.now !== now) today = { now, midnight: localMidnight(now) };
  return today.midnight;
};

// When a conversation ended, as a person says it; `locale` undefined is the system's.
// "" for a time not known: a date in the far future did not happen "just now".
export function whenLabel(endedAt: number, now: number, locale?: string): string {
  if (!knownTime(endedAt, now)) return '';
  // Rounded: a day across a daylight-saving change is not 24 hours long.
  const days = Math.round((midnightOf(now) - localMidnight(endedAt)) / dayMs);
  if (days <= 0) {
    const hours = Math.round((now - endedAt) / hourMs);
    return hours < 1 ? 'just now' : `${hours}h ago`;
  }
  if (days === 1) return 'yesterday';
  if (days <= 6) return formatDate(endedAt, 'weekday', locale);
  return formatDate(endedAt, 'dayMonth', locale);
}

export function reasonLabel(item: WorkItem, now: number, locale?: string): string {
  const when = aheadTime(item.endedAt, now) ? dateNotKnown : whenLabel(item.endedAt ?? Number.NaN, now, locale);
  let size = '';
  if (isNumber(item.activeMinutes) && item.activeMinutes >= 90) size = `${Math.round(item.activeMinutes / 60)}h`;
  else if (isNumber(item.turns) && item.turns >= 10) size = `${item.turns} messages`;
  return [when, size].filter((part) => part !== '').join(' · ');
}

export function rankSessions(items: readonly WorkItem[], now: number, locale?: string): RankedRow[] {
  const rows: RankedRow[] = [];
  // Dated further ahead than a clock can be wrong by: it happened, when is not known.
  // Listed (it can be picked) after every dated one, weighed as the oldest are.
  const undated: RankedRow[] = [];
  for (const item of items) {
    if (!filled(item.sessionId)) continue;
    const ahead = aheadTime(item.endedAt, now);
    // An end time not known (none, or one in the far future, which would rank as
    // the most recent of all) gives a NaN score.
    const endedAt = knownTime(item.endedAt, now) ? item.endedAt : Number.NaN;
    const score = substance(item) * (ahead ? rankingLimits.recencyFloor : recencyWeight(endedAt, now));
    // Written so that a record without an end time (a NaN score) is dropped too.
    if (!(score >= rankingLimits.threshold)) continue;
    (ahead ? undated : rows).push({ item: item as RankedRow['item'], score, reason: reasonLabel(item, now, locale) });
  }
  // Array sort is stable: equal scores keep the order of the recent-work answer.
  return [...rows.sort((a, b) => b.score - a.score), ...undated];
}
