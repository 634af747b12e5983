// Where conversations come from, in the order the pages list them. Local sources
// are read from files on this computer rather than from a browser window.

export interface CaptureSource {
  id: string;
  label: string;
  local: boolean;
}

export const captureSources: readonly CaptureSource[] = [
  { id: 'claude-code', label: 'Claude Code', local: true },
  { id: 'cowork', label: 'Claude Cowork', local: true },
  { id: 'cursor', label: 'Cursor, Windsurf, VS Code', local: true },
  { id: 'codex', label: 'Codex', local: true },
  { id: 'chatgpt', label: 'ChatGPT', local: false },
  { id: 'claude-web', label: 'Claude on the web', local: false },
  { id: 'gemini', label: 'Gemini', local: false },
  { id: 'grok', label: 'Grok', local: false },
  { id: 'deepseek', label: 'DeepSeek', local: false },
];

const shortLabels: Readonly<Record<string, string>> = { cursor: 'Cursor', 'claude-web': 'Claude' };

// A session that names no source came from Claude Code.
export const defaultSource = 'claude-code';

export const sourceOf = (item: { source?: unknown }): string =>
  typeof item.source === 'string' && item.source !== '' ? item.source : defaultSource;

// The row of the table a source id is counted under: the editors that keep their
// chats as Cursor does (their ids "vscode" and "windsurf") are Cursor's row.
const sameRowAs: Readonly<Record<string, string>> = { vscode: 'cursor', windsurf: 'cursor' };
export const captureSourceOf = (id: string): string => (Object.hasOwn(sameRowAs, id) ? sameRowAs[id] : id);

// The index's counts per source as the table lists them: the editors that keep
// their chats as Cursor does count as Cursor's row.
export function countsByRow(counts: ReadonlyMap<string, number>): Map<string, number> {
  const rows = new Map<string, number>();
  for (const [source, n] of counts) {
    const row = captureSourceOf(source);
    rows.set(row, (rows.get(row) ?? 0) + n);
  }
  return rows;
}

// How many of those rows hold a conversation: the AIs being read.
export const rowsRead = (counts: ReadonlyMap<string, number>): number =>
  [...countsByRow(counts).values()].filter((n) => n > 0).length;

export function captureSourceLabel(id: string, short = false): string {
  if (short && Object.hasOwn(shortLabels, id)) return shortLabels[id];
  return captureSources.find((source) => source.id === id)?.label ?? id;
}
