// What the Home window works out from the command answers: its figures, the order
// of sources, the handover record of a conversation, the marked parts of a snippet.

import type { HandoverRecord, IndexTotals, TitledHandover, WorkItem } from '../../api/records';
import { captureSourceLabel, captureSources, rowsRead, sourceOf } from '../../shared/capture_sources';
import { aheadTime, knownTime, relativeTime } from '../../shared/time_labels';
import { projectBeside } from '../../shared/titles';

export const homeTimings = {
  searchDelay: 180,
  rowStatus: 1800,
  copied: 1600,
  sessionShare: 1_800_000,
  extensionPoll: 2500,
  accessPoll: 2000,
} as const;

export const searchMinimum = 2;
export const weekSecs = 604_800;

export { sourceOf };

// Items with an end time that is known (a time in the far future is none: it
// would sort first and read "today"), newest first.
export function newestFirst(items: readonly WorkItem[], nowMs: number): (WorkItem & { endedAt: number })[] {
  return items
    .filter((item): item is WorkItem & { endedAt: number } => knownTime(item.endedAt, nowMs))
    .sort((a, b) => b.endedAt - a.endedAt);
}

// The list of conversations: newest first, then those dated further ahead than a
// clock can be wrong by, whose date is not known but which happened all the same (in
// the order given). Those without an end time are left out.
export function listedConversations(items: readonly WorkItem[], nowMs: number): (WorkItem & { endedAt: number })[] {
  return [
    ...newestFirst(items, nowMs),
    ...items.filter((item): item is WorkItem & { endedAt: number } => aheadTime(item.endedAt, nowMs)),
  ];
}

// The overview's figures, all from the index read at one moment: summed over the
// listed conversations they would count only the latest few hundred.
export interface OverviewFigures {
  conversations: number | null;
  // The AIs being read: the Sources tab's rows that hold a conversation.
  reading: number | null;
  hours: number | null;
  messages: number | null;
}

export function overviewFigures(totals: IndexTotals): OverviewFigures {
  return {
    conversations: totals.conversations,
    reading: totals.sources ? rowsRead(totals.sources) : null,
    hours: totals.minutes === null ? null : Math.round(totals.minutes / 60),
    messages: totals.messages,
  };
}

// The latest six conversations with a known end, newest first.
export const latelyOf = (items: readonly WorkItem[], nowMs: number) => newestFirst(items, nowMs).slice(0, 6);

// Sources by how many items they have, most first; equal counts in the order given.
export function sourcesByCount(items: readonly WorkItem[], order: readonly string[] = []): [string, number][] {
  const counts = new Map<string, number>(order.map((id) => [id, 0]));
  for (const item of items) counts.set(sourceOf(item), (counts.get(sourceOf(item)) ?? 0) + 1);
  return [...counts.entries()].sort((a, b) => b[1] - a[1]);
}

export const tableOrder = captureSources.map((source) => source.id);

// "ChatGPT · ledger · 2d ago": the label, the project when there is one worth naming,
// the time.
export function metaLine(source: string, project: unknown, when?: string): string {
  const parts = [captureSourceLabel(source)];
  const named = projectBeside(project, source);
  if (named !== '') parts.push(named);
  if (when) parts.push(when);
  return parts.join(' · ');
}

export function handoverRecord(item: WorkItem, nowMs: number): TitledHandover {
  return {
    sessionId: typeof item.sessionId === 'string' ? item.sessionId : '',
    title: typeof item.title === 'string' ? item.title : '',
    source: sourceOf(item),
    resumePoint: typeof item.lastPrompt === 'string' ? item.lastPrompt : '',
    when: typeof item.endedAt === 'number' ? relativeTime(item.endedAt, nowMs) : '',
    project: typeof item.projectName === 'string' ? item.projectName : '',
  };
}

// The same record for an assistant: no title, the assistant's id last.
export function forAssistant(record: HandoverRecord, assistant: string) {
  const { sessionId, source, resumePoint, when, project } = record;
  return { sessionId, source, resumePoint, when, project, assistant };
}

// A snippet's stretches between « and », marked, with the marks removed.
export function snippetParts(snippet: string): { text: string; marked: boolean }[] {
  const parts: { text: string; marked: boolean }[] = [];
  let rest = snippet;
  while (rest !== '') {
    const open = rest.indexOf('«');
    const close = open < 0 ? -1 : rest.indexOf('»', open + 1);
    if (open < 0 || close < 0) {
      parts.push({ text: rest.replace(/[«»]/g, ''), marked: false });
      break;
    }
    if (open > 0) parts.push({ text: rest.slice(0, open).replace(/»/g, ''), marked: false });
    parts.push({ text: rest.slice(open + 1, close), marked: true });
    rest = rest.slice(close + 1);
  }
  return parts.filter((part) => part.text !== '');
}

export const timesText = (walls: number) => (walls === 1 ? 'once' : `${walls} times`);

export const importedText = (n: number) => `${n} conversation${n === 1 ? '' : 's'} imported. They are searchable now.`;

export const peopleText = (members: number) => (members === 0 ? '1 person' : `${members + 1} people`);

export const rulesText = (n: number) => (n === 1 ? '1 rule' : `${n} rules`);

// Whether the browser extension counts as connected: it said so within the week.
export function extensionConnected(status: { connected?: unknown; secondsAgo?: unknown }): boolean {
  if (status.connected !== true) return false;
  return status.secondsAgo === null || status.secondsAgo === undefined || (typeof status.secondsAgo === 'number' && status.secondsAgo < weekSecs);
}
