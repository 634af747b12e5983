// Not a test: how long the pill takes from the recent-work answer to its rows on
// screen, in Chromium, for an answer of 500 conversations spread over two months
// (npm run bench). Prints the median and the 95th percentile of the runs.
//
// The page runs on its real clock here: the fake application holds the answer until
// the pill is expanded and waiting, then lets it go and the page notes when the rows
// are drawn (the frame after they appear).

import type { Browser } from 'playwright-core';
import type { WorkItem } from '../../src/api/records';
import { collapsedSize, expandedSize, launchBrowser, serveDist, origin } from '../support/browser';
import { installFakeShell } from '../support/fake_shell';
import { answers } from '../support/fixtures';

const runs = Number(process.env.RUNS ?? 30);
const warmups = 3;
const size = Number(process.env.ROWS ?? 500);
const hour = 3_600_000;
const sources = ['claude-code', 'codex', 'cursor', 'chatgpt', 'claude-web', 'gemini', 'grok', 'deepseek'];

// Conversations ending every few hours over the two months before the fixture's now,
// most with enough substance to be ranked.
function recentWork(count: number): WorkItem[] {
  return Array.from({ length: count }, (_, i) => ({
    sessionId: `s${i}`,
    source: sources[i % sources.length],
    title: `Conversation ${i} about the invoice totals and their rounding`,
    lastPrompt: 'make the VAT line round half up',
    project: i % 3 === 0 ? `/home/ana/src/p${i % 7}` : '',
    projectName: i % 3 === 0 ? `p${i % 7}` : '',
    branch: i % 5 === 0 ? 'main' : '',
    endedAt: Date.now() - (i * 60 * 24 * hour) / count - hour,
    turns: 2 + (i % 40),
    activeMinutes: i % 4 === 0 ? 30 + (i % 150) : 0,
  }));
}

interface Times {
  // From the answer to the rows in the page, and to the frame that shows them.
  listed: number;
  drawn: number;
}

async function once(browser: Browser): Promise<Times> {
  const context = await browser.newContext({ viewport: collapsedSize, locale: 'en-GB', timezoneId: 'Europe/London' });
  await serveDist(context);
  const page = await context.newPage();
  await page.addInitScript(installFakeShell, {
    answers: { ...answers(), recent_work: { value: recentWork(size), held: true } },
  });
  await page.goto(`${origin}/pill`);
  await page.waitForSelector('.pill-collapsed');
  await page.setViewportSize(expandedSize);
  await page.waitForFunction(() => (window as unknown as { __held: { command: string }[] }).__held.some((c) => c.command === 'recent_work'));
  const times = await page.evaluate(
    () =>
      new Promise<Times>((resolve) => {
        const w = window as unknown as { __release: (c: string) => number };
        let start = 0;
        const listed = () => document.querySelectorAll('.pill-row:not(.pill-project)').length > 0;
        new MutationObserver((_, observer) => {
          if (!listed()) return;
          observer.disconnect();
          const inPage = performance.now() - start;
          requestAnimationFrame(() => setTimeout(() => resolve({ listed: inPage, drawn: performance.now() - start })));
        }).observe(document.body, { childList: true, subtree: true });
        start = performance.now();
        w.__release('recent_work');
      }),
  );
  await context.close();
  return times;
}

const percentile = (sorted: number[], p: number) => sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];

const browser = await launchBrowser();
try {
  const runsDone: Times[] = [];
  for (let i = 0; i < warmups + runs; i++) {
    const times = await once(browser);
    if (i >= warmups) runsDone.push(times);
  }
  for (const what of ['listed', 'drawn'] as const) {
    const sorted = runsDone.map((t) => t[what]).sort((a, b) => a - b);
    console.log(
      `pill: answer of ${size} conversations -> rows ${what === 'listed' ? 'in the page' : 'drawn'}, ${runs} runs: ` +
        `p50 ${percentile(sorted, 50).toFixed(1)} ms, p95 ${percentile(sorted, 95).toFixed(1)} ms, max ${sorted.at(-1)!.toFixed(1)} ms`,
    );
  }
} finally {
  await browser.close();
}
