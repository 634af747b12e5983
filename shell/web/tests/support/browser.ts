// Pages in Debian's Chromium, driven by playwright-core (no browser download). The
// built dist/ is served from an origin of its own with the application's content
// security policy, so anything the policy would block in the application fails here.

import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';
import { after, before } from 'node:test';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { serveFakeBackend, type FakeBackend } from './fake_backend';
import { installFakeShell, type LogEntry, type ScriptedAnswer, type ShellScript } from './fake_shell';
import { origin } from './origin';

export { origin };
const builds = { plain: join(process.cwd(), 'dist'), backend: join(process.cwd(), 'out', 'dist-backend') };

// The application's policy, with the build's font and backend origins left empty.
export const contentSecurityPolicy =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; img-src 'self' data:; connect-src 'self'";

const types: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
};

export function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.VORN_CHROMIUM ?? '/usr/bin/chromium',
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });
}

// One browser per test file: started before its tests, closed after them.
let shared: Browser | undefined;
export function useBrowser(): void {
  before(async () => {
    shared = await launchBrowser();
  });
  after(async () => {
    await shared?.close();
  });
}
export function sharedBrowser(): Browser {
  if (!shared) throw new Error('useBrowser() was not called in this test file');
  return shared;
}

// Asset paths answer their file; any other path is a route of the page and answers
// index.html, as the application's scheme handler does.
export async function serveDist(context: BrowserContext, missing: readonly string[] = [], dist = builds.plain): Promise<void> {
  await context.route(`${origin}/**`, async (route) => {
    const path = decodeURIComponent(new URL(route.request().url()).pathname);
    const file = normalize(path).replace(/^\/+/, '');
    const isAsset = file.includes('.');
    const target = isAsset ? join(dist, file) : join(dist, 'index.html');
    if (!target.startsWith(dist) || missing.some((m) => file.startsWith(m))) {
      await route.fulfill({ status: 404, body: '' });
      return;
    }
    try {
      const body = await readFile(target);
      await route.fulfill({
        status: 200,
        body,
        headers: {
          'content-type': types[extname(target)] ?? 'application/octet-stream',
          'content-security-policy': contentSecurityPolicy,
        },
      });
    } catch {
      await route.fulfill({ status: 404, body: '' });
    }
  });
}

export interface PillPage {
  page: Page;
  context: BrowserContext;
  // Console errors and policy violations seen so far.
  problems: string[];
  log(): Promise<LogEntry[]>;
  invoked(command?: string): Promise<Extract<LogEntry, { kind: 'invoke' }>[]>;
  emit(event: string, payload?: unknown): Promise<void>;
  answer(command: string, answer: ScriptedAnswer): Promise<void>;
  // Lets the held calls of a command go (answers scripted with `held`); how many.
  release(command: string): Promise<number>;
  clearLog(): Promise<void>;
  close(): Promise<void>;
}

export interface OpenOptions {
  path?: string;
  width?: number;
  height?: number;
  script?: ShellScript;
  // The page's clock starts here; with `paused` it moves only when the test says so.
  time?: number;
  paused?: boolean;
  // False to keep a stopped clock where it stood when the page drew (no frame since).
  settle?: boolean;
  missing?: string[];
  // Device pixels per CSS pixel (pictures for a person to look at).
  scale?: number;
  // False for a page that is expected to draw nothing.
  drawn?: boolean;
  reducedMotion?: 'reduce' | 'no-preference';
  // Serves the build that has a backend, with this fake sign-in service behind it.
  backend?: FakeBackend;
  colorScheme?: 'light' | 'dark';
}

export const collapsedSize = { width: 112, height: 24 };
export const expandedSize = { width: 560, height: 380 };

export async function openPage(browser: Browser, options: OpenOptions = {}): Promise<PillPage> {
  const context = await browser.newContext({
    viewport: { width: options.width ?? collapsedSize.width, height: options.height ?? collapsedSize.height },
    locale: 'en-GB',
    timezoneId: 'Europe/London',
    deviceScaleFactor: options.scale ?? 1,
    reducedMotion: options.reducedMotion ?? 'no-preference',
    colorScheme: options.colorScheme ?? 'light',
  });
  await serveDist(context, options.missing, options.backend ? builds.backend : builds.plain);
  if (options.backend) await serveFakeBackend(context, options.backend);
  const page = await context.newPage();
  const problems: string[] = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(message.text());
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (event) =>
      console.error(`policy violation: ${event.violatedDirective} ${event.blockedURI}`),
    );
  });
  const time = options.time ?? Date.now();
  if (options.paused) {
    // Pausing can only move the clock forward: start it a little earlier.
    await page.clock.install({ time: time - 10_000 });
    await page.clock.pauseAt(time);
  } else {
    await page.clock.install({ time });
  }
  await page.addInitScript(installFakeShell, options.script ?? {});
  await page.goto(`${origin}${options.path ?? '/pill'}`);
  // The page's own module arrives after the load event; wait until it has drawn, and
  // on a stopped clock let the effects of that first drawing run.
  if (options.drawn !== false) await page.waitForSelector('#root > *', { state: 'attached' });
  if (options.paused && options.settle !== false) await page.clock.runFor(50);

  const log = () => page.evaluate(() => (window as unknown as { __log: LogEntry[] }).__log);
  return {
    page,
    context,
    problems,
    log,
    invoked: async (command) =>
      (await log()).filter(
        (entry): entry is Extract<LogEntry, { kind: 'invoke' }> =>
          entry.kind === 'invoke' && (command === undefined || entry.command === command),
      ),
    emit: (event, payload = null) =>
      page.evaluate(([e, p]) => (window as unknown as { __emit: (e: unknown, p: unknown) => void }).__emit(e, p), [
        event,
        payload,
      ] as const),
    answer: (command, answer) =>
      page.evaluate(
        ([c, a]) => {
          (window as unknown as { __answers: Record<string, unknown> }).__answers[c as string] = a;
        },
        [command, answer] as const,
      ),
    release: (command) =>
      page.evaluate((c) => (window as unknown as { __release: (c: string) => number }).__release(c), command),
    clearLog: () =>
      page.evaluate(() => {
        (window as unknown as { __log: unknown[] }).__log.length = 0;
      }),
    close: () => context.close(),
  };
}

// Every page test ends with no console error and no policy violation, apart
// from the problems it expects.
export async function closeChecked(page: PillPage, expectedProblems: RegExp[] = []) {
  const unexpected = page.problems.filter((p) => !expectedProblems.some((re) => re.test(p)));
  await page.close();
  assert.deepEqual(unexpected, []);
}
