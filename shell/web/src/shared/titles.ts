// How a conversation, a project and a person are named on every page.

import type { WorkItem } from '../api/records';
import { captureSourceLabel } from './capture_sources';

const titleLimit = 60;
const earliestCut = 20;

// The characters that set the direction of the text around them: embeddings and
// overrides (U+202A–U+202E), isolates (U+2066–U+2069) and marks (U+200E, U+200F,
// U+061C). Names come from files other programs and people write: with them, a
// name could draw as another ("\u202Eeve" as a teammate's "Eve"). A name's own
// letters still say their direction.
const directionControls = /[\u202A-\u202E\u2066-\u2069\u200E\u200F\u061C]/g;

// What draws nothing: white space, control characters, the default-ignorable ones
// (zero-width spaces and joiners, fillers such as U+3164, variation selectors) and the
// braille blank. A name of only these would name somebody with a blank row or chip
// ("Copy: ," to a screen reader).
const invisible = /^[\s\p{Cc}\p{Default_Ignorable_Code_Point}\u2800]*$/u;

// A name from a file as a page shows it: a text without direction controls,
// trimmed; anything that is not a text, or shows nothing, is no name ("").
export function shownName(value: unknown): string {
  if (typeof value !== 'string') return '';
  const name = value.replace(directionControls, '').trim();
  return invisible.test(name) ? '' : name;
}

// Names joined for a label ("Fix it, Ann"), leaving out those that are empty: a
// missing name is never a trailing comma.
export const joinNames = (...names: unknown[]): string =>
  names
    .map(shownName)
    .filter((name) => name !== '')
    .join(', ');

export function sessionTitle(item: Pick<WorkItem, 'title' | 'lastPrompt'>): string {
  const title = shownName(item.title);
  if (title !== '') return title;
  const prompt = shownName(item.lastPrompt).replace(/\s+/g, ' ');
  if (prompt === '') return 'Untitled conversation';
  if (prompt.length <= titleLimit) return prompt;
  const head = prompt.slice(0, titleLimit);
  const lastBlank = head.lastIndexOf(' ');
  return (lastBlank > earliestCut ? head.slice(0, lastBlank) : head).trimEnd() + '…';
}

// Throw-away working folders are not worth naming.
const scratchFolder = /^scratch-\d{4}-\d{2}-\d{2}-[0-9a-f]+$/;

export function displayProject(name: unknown): string {
  const shown = shownName(name);
  return scratchFolder.test(shown) ? '' : shown;
}

export const unnamedProject = 'Unnamed project';

export interface ProjectLabel {
  name: string;
  // The end of its folder's path, when another project of the list reads alike
  // ("app" in work/app and in home/app); else "".
  place: string;
}

const pathParts = (path: unknown): string[] => shownName(path).split(/[\\/]+/).filter((part) => part !== '');

// How each project of a list is named: its name, else its folder's name, else
// "Unnamed project" (never an empty chip); projects that read alike (one name in
// two folders) each get as much of their path's end as tells them apart.
export function projectLabels(projects: readonly { name?: unknown; path?: unknown }[]): ProjectLabel[] {
  const names = projects.map((p) => displayProject(p.name) || pathParts(p.path).at(-1) || unnamedProject);
  const alike = new Map<string, number[]>();
  names.forEach((name, i) => alike.set(name.toLowerCase(), [...(alike.get(name.toLowerCase()) ?? []), i]));
  const places = names.map(() => '');
  for (const group of alike.values()) {
    if (group.length < 2) continue;
    const parts = group.map((i) => pathParts(projects[i].path));
    const longest = Math.max(...parts.map((p) => p.length));
    for (let k = 1; k <= longest; k++) {
      const ends = parts.map((p) => p.slice(-k).join('/'));
      if (new Set(ends).size === ends.length || k === longest) {
        group.forEach((i, j) => (places[i] = ends[j]));
        break;
      }
    }
  }
  return names.map((name, i) => ({ name, place: places[i] }));
}

// The project to name beside a conversation from `source`, or "": not a scratch
// folder, and not the assistant's own name, which is what a browser conversation
// has for a project ("ChatGPT · ChatGPT" says nothing twice).
export function projectBeside(project: unknown, source: string): string {
  const named = displayProject(project).trim();
  const same = (label: string) => named.toLowerCase() === label.toLowerCase();
  return named === '' || same(captureSourceLabel(source)) || same(captureSourceLabel(source, true)) ? '' : named;
}
