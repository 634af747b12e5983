// What the picker lists for the chosen source and the typed query, and the line that
// says how much that is.

import { captureSourceLabel, sourceOf } from '../../shared/capture_sources';
import type { RankedRow } from './ranking';

export const visibleLimit = 12;
export const allSources = 'all';

export interface SourceChip {
  id: string;
  label: string;
  count: number;
}

// An entry of the source menu: "All AIs" or a source's chip.
export type SourceEntry = SourceChip;

// The source menu: "All AIs" with every ranked row, then the chips; nothing when
// there is only one source to choose.
export function sourceEntries(chips: readonly SourceChip[], rankedCount: number): SourceEntry[] {
  if (chips.length <= 1) return [];
  return [{ id: allSources, label: 'All AIs', count: rankedCount }, ...chips];
}


export function sourceChips(rows: readonly RankedRow[]): SourceChip[] {
  const counts = new Map<string, number>();
  for (const row of rows) {
    const id = sourceOf(row.item);
    counts.set(id, (counts.get(id) ?? 0) + 1);
  }
  return [...counts]
    .map(([id, count]) => ({ id, label: captureSourceLabel(id, true), count }))
    .sort((a, b) => b.count - a.count || a.label.localeCompare(b.label));
}

const lower = (value: unknown): string => (typeof value === 'string' ? value.toLowerCase() : '');

export interface Listing {
  // At most twelve rows, in rank order.
  visible: RankedRow[];
  // The ranked rows of the chosen source, before the query.
  total: number;
}

export function filterRows(rows: readonly RankedRow[], source: string, query: string): Listing {
  const ofSource = source === allSources ? [...rows] : rows.filter((row) => sourceOf(row.item) === source);
  const needle = query.trim().toLowerCase();
  const matching =
    needle === ''
      ? ofSource
      : ofSource.filter(
          ({ item }) =>
            lower(item.title).includes(needle) ||
            lower(item.projectName).includes(needle) ||
            lower(item.lastPrompt).includes(needle),
        );
  return { visible: matching.slice(0, visibleLimit), total: ofSource.length };
}

export interface SubtitleInput {
  shown: number;
  total: number;
  query: string;
  source: string;
  loaded: boolean;
  // The index could not be opened: an empty list says nothing of what it holds, and
  // the picker says why instead (its problem line).
  indexUnreadable?: boolean;
  // The list could not be read at all (its command refused).
  unread?: boolean;
  // The index is still being built: what is not listed yet may still come.
  building?: boolean;
}

export const unreadList = 'Could not read your conversations.';

export function listSubtitle({
  shown,
  total,
  query,
  source,
  loaded,
  indexUnreadable = false,
  unread = false,
  building = false,
}: SubtitleInput): string {
  const blank = query.trim() === '';
  if (total === 0) {
    if (unread && !indexUnreadable) return unreadList;
    if (!blank) return 'Nothing matches that';
    if (source !== allSources) return `Nothing from ${captureSourceLabel(source, true)}`;
    if (!loaded || building) return 'Reading your conversations…';
    return indexUnreadable || unread ? '' : 'Nothing here yet. Open any AI and it lands in this list.';
  }
  let line = total === 1 ? '1 conversation' : `${total} conversations`;
  if (shown < total) line += `, showing ${shown}`;
  if (blank) line += ' · type to filter';
  return line;
}

// One step of the selection through `count` selectable rows, round the ends.
export function wrapSelection(index: number, delta: number, count: number): number {
  if (count <= 0) return 0;
  return (((index + delta) % count) + count) % count;
}
