// How a conversation and a project are named on every page.

import type { WorkItem } from '../api/records';
import { captureSourceLabel } from './capture_sources';

const titleLimit = 60;
const earliestCut = 20;

export function sessionTitle(item: Pick<WorkItem, 'title' | 'lastPrompt'>): string {
  const title = typeof item.title === 'string' ? item.title.trim() : '';
  if (title !== '') return title;
  const prompt = (typeof item.lastPrompt === 'string' ? item.lastPrompt : '').trim().replace(/\s+/g, ' ');
  if (prompt === '') return 'Untitled conversation';
  if (prompt.length <= titleLimit) return prompt;
  const head = prompt.slice(0, titleLimit);
  const lastBlank = head.lastIndexOf(' ');
  return (lastBlank > earliestCut ? head.slice(0, lastBlank) : head).trimEnd() + '…';
}

// Throw-away working folders are not worth naming.
const scratchFolder = /^scratch-\d{4}-\d{2}-\d{2}-[0-9a-f]+$/;

export function displayProject(name: unknown): string {
  if (typeof name !== 'string') return '';
  return scratchFolder.test(name) ? '' : name;
}

// The project to name beside a conversation from `source`, or "": not a scratch
// folder, and not the assistant's own name, which is what a browser conversation
// has for a project ("ChatGPT · ChatGPT" says nothing twice).
export function projectBeside(project: unknown, source: string): string {
  const named = displayProject(project).trim();
  const same = (label: string) => named.toLowerCase() === label.toLowerCase();
  return named === '' || same(captureSourceLabel(source)) || same(captureSourceLabel(source, true)) ? '' : named;
}
