// A realistic picker: a fortnight of conversations from coding agents and web
// assistants, the busiest project, and the five web assistants.

import type { AssistantOption, ProjectRecord, WorkItem } from '../../src/api/records';

// Wednesday 11 June 2025, 11:00 in London.
export const now = Date.UTC(2025, 5, 11, 10, 0, 0);
const hour = 3_600_000;
const ago = (hours: number) => now - hours * hour;

const work = (item: Partial<WorkItem> & { sessionId: string }): WorkItem => ({
  project: '',
  projectName: '',
  title: '',
  lastPrompt: '',
  branch: '',
  endedAt: now,
  turns: 0,
  activeMinutes: 0,
  source: 'claude-code',
  ...item,
});

export const recentWork: WorkItem[] = [
  work({
    sessionId: 'cc-ledger-rounding',
    project: '/home/ana/src/ledger',
    projectName: 'ledger',
    title: 'Fix rounding in the invoice totals',
    lastPrompt: 'now make the VAT line round half up like the tax office does',
    branch: 'fix/vat-rounding',
    endedAt: ago(0.4),
    turns: 48,
    activeMinutes: 184,
  }),
  work({
    sessionId: 'gpt-pricing-page',
    projectName: 'ChatGPT',
    title: 'Pricing page copy for the team plan',
    endedAt: ago(2.5),
    turns: 22,
    source: 'chatgpt',
  }),
  work({
    sessionId: 'cursor-onboarding',
    project: '/home/ana/src/atlas-web',
    projectName: 'atlas-web',
    title: '',
    lastPrompt:
      'The onboarding checklist collapses when I reload the page, can you keep its state in the URL instead of local storage please',
    branch: 'main',
    endedAt: ago(5),
    turns: 17,
    activeMinutes: 52,
    source: 'cursor',
  }),
  work({
    sessionId: 'codex-migrations',
    project: '/home/ana/src/ledger',
    projectName: 'ledger',
    title: 'Squash the 2024 migrations',
    branch: 'chore/squash',
    endedAt: ago(26),
    turns: 31,
    activeMinutes: 95,
    source: 'codex',
  }),
  work({
    sessionId: 'claude-web-essay',
    projectName: 'Claude',
    title: 'Outline for the conference talk on local-first apps',
    endedAt: ago(30),
    turns: 12,
    source: 'claude-web',
  }),
  work({
    sessionId: 'gemini-trip',
    projectName: 'Gemini',
    title: 'Train connections Lisbon to Porto',
    endedAt: ago(50),
    turns: 6,
    source: 'gemini',
  }),
  work({
    sessionId: 'cc-scratch',
    project: '/home/ana/scratch-2025-06-08-3fa9c1',
    projectName: 'scratch-2025-06-08-3fa9c1',
    title: 'Try the new SQLite JSONB functions',
    endedAt: ago(70),
    turns: 14,
    activeMinutes: 25,
  }),
  work({
    sessionId: 'cc-atlas-tests',
    project: '/home/ana/src/atlas-web',
    projectName: 'atlas-web',
    title: 'Flaky checkout test on CI',
    branch: 'fix/flaky-checkout',
    endedAt: ago(96),
    turns: 26,
    activeMinutes: 61,
  }),
  work({
    sessionId: 'grok-news',
    projectName: 'Grok',
    title: 'What changed in the EU AI act this week',
    endedAt: ago(100),
    turns: 4,
    source: 'grok',
  }),
  work({
    sessionId: 'deepseek-regex',
    projectName: 'DeepSeek',
    title: 'Regex for Portuguese postcodes',
    endedAt: ago(120),
    turns: 3,
    source: 'deepseek',
  }),
  work({
    sessionId: 'cc-ledger-export',
    project: '/home/ana/src/ledger',
    projectName: 'ledger',
    title: 'CSV export for the accountant',
    branch: 'feat/csv-export',
    endedAt: ago(150),
    turns: 40,
    activeMinutes: 130,
  }),
  work({
    sessionId: 'cowork-budget',
    project: '/home/ana/Documents/budget',
    projectName: 'budget',
    title: 'Quarterly budget review',
    endedAt: ago(200),
    turns: 9,
    activeMinutes: 34,
    source: 'cowork',
  }),
  work({
    sessionId: 'cc-one-liner',
    project: '/home/ana/src/dotfiles',
    projectName: 'dotfiles',
    title: 'Alias for git log',
    endedAt: ago(3),
    turns: 1,
  }),
  work({
    sessionId: 'cursor-styles',
    project: '/home/ana/src/atlas-web',
    projectName: 'atlas-web',
    title: 'Dark mode tokens',
    branch: 'feat/dark',
    endedAt: ago(260),
    turns: 19,
    activeMinutes: 44,
    source: 'cursor',
  }),
  work({
    sessionId: 'gpt-letter',
    projectName: 'ChatGPT',
    title: 'Letter to the landlord about the boiler',
    endedAt: ago(300),
    turns: 8,
    source: 'chatgpt',
  }),
  work({
    sessionId: 'codex-lint',
    project: '/home/ana/src/atlas-web',
    projectName: 'atlas-web',
    title: 'Turn on strict lint rules',
    branch: 'chore/lint',
    endedAt: ago(320),
    turns: 15,
    activeMinutes: 28,
    source: 'codex',
  }),
];

export const projects: ProjectRecord[] = [
  {
    path: '/home/ana/src/ledger',
    name: 'ledger',
    conversations: 14,
    turns: 612,
    minutes: 1430,
    started: ago(900),
    touched: ago(0.4),
  },
  { path: '/home/ana/src/atlas-web', name: 'atlas-web', conversations: 9, turns: 301, minutes: 700, started: 0, touched: 0 },
];

export const assistants: AssistantOption[] = [
  { id: 'chatgpt', label: 'ChatGPT' },
  { id: 'claude-web', label: 'Claude' },
  { id: 'gemini', label: 'Gemini' },
  { id: 'grok', label: 'Grok' },
  { id: 'deepseek', label: 'DeepSeek' },
];

export const savedPath = '/home/ana/Downloads/Fix rounding in the invoice totals.md';

// The answers of a working application with this data.
export function answers(): Record<string, { value: unknown }> {
  return {
    recent_work: { value: recentWork },
    projects: { value: projects },
    assistant_list: { value: assistants },
    index_stats: { value: [1284, 40211] },
    picker_shortcut: { value: 'Super+Shift+K' },
    save_transcript: { value: { path: savedPath, words: 6120, wall: null } },
    handover_text: { value: { text: '# Fix rounding in the invoice totals\n…' } },
    handover_text_for: { value: '<handover>Fix rounding in the invoice totals</handover>' },
    memory_text: { value: '# ledger\nWhat you decided…' },
    carry_into_browser: { value: true },
  };
}
