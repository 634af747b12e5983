// The onboarding's steps and answers, its timings, and what the sources step counts.

import type { WorkItem } from '../../api/records';
import { sourceOf } from '../../shared/capture_sources';

export const steps = [
  { id: 'signin', label: 'Sign in' },
  { id: 'sources', label: 'Connect' },
  { id: 'handover', label: 'Try it' },
  { id: 'discover', label: 'Done' },
] as const;

export type StepId = (typeof steps)[number]['id'];

export const discoveryAnswers = [
  { id: 'x', label: 'X / Twitter' },
  { id: 'linkedin', label: 'LinkedIn' },
  { id: 'reddit', label: 'Reddit' },
  { id: 'hn', label: 'Hacker News' },
  { id: 'friend', label: 'A friend told me' },
  { id: 'search', label: 'Search' },
  { id: 'youtube', label: 'YouTube' },
  { id: 'elsewhere', label: 'Somewhere else' },
] as const;

export const onboardingTimings = {
  grabPoll: 1500,
  successHold: 2400,
  revealFrom: 500,
  revealEvery: 420,
} as const;

// The sources the illustration lists, in its order.
export const illustratedSources = [
  { id: 'claude-code', label: 'Claude Code' },
  { id: 'chatgpt', label: 'ChatGPT' },
  { id: 'cursor', label: 'Cursor' },
  { id: 'gemini', label: 'Gemini' },
  { id: 'codex', label: 'Codex' },
  { id: 'grok', label: 'Grok' },
] as const;

// Recent items per source; an item that names none came from Claude Code.
export function countBySource(items: readonly WorkItem[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const item of items) {
    const source = sourceOf(item);
    counts.set(source, (counts.get(source) ?? 0) + 1);
  }
  return counts;
}

// The number found: the index's count, or the recent list when that is longer.
export function foundCount(stats: unknown[], items: readonly unknown[]): number {
  const indexed = typeof stats[0] === 'number' ? stats[0] : 0;
  return Math.max(indexed, items.length);
}
