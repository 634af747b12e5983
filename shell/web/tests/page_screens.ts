// Not a test: pictures of the intro, the onboarding steps, the sign-in page and every
// Home tab in both themes, drawn from the recorded command answers, for a person to
// look at (npm run screens; written to out/screens/).

import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { launchBrowser, openPage, type PillPage } from './support/browser';
import { fixtureNow, recorded, recordedAnswers } from './support/recorded';

const dir = join(process.cwd(), 'out', 'screens');
await mkdir(dir, { recursive: true });
const browser = await launchBrowser();
const shoot = async (name: string, page: Page, fullPage = false) => {
  await page.screenshot({ path: join(dir, `${name}.png`), fullPage });
  console.log(join(dir, `${name}.png`));
};
const settle = (win: PillPage, ms = 600) => win.page.waitForTimeout(ms);

try {
  // The page's clock stands still, so the intro does not leave; its drawing (CSS
  // animations) runs on real time. A grey ground stands in for the desktop behind it.
  const intro = await openPage(browser, { path: '/intro', width: 1280, height: 800, time: fixtureNow, paused: true, script: { answers: recordedAnswers() } });
  await intro.page.evaluate(() => (document.body.style.background = '#6b6f86'));
  await intro.page.waitForTimeout(4600);
  await shoot('intro', intro.page);
  await intro.close();

  const welcome = await openPage(browser, {
    path: '/welcome',
    width: 1040,
    height: 720,
    time: fixtureNow,
    script: { answers: recordedAnswers() },
  });
  await settle(welcome, 2200);
  await shoot('welcome-1-signin', welcome.page);
  await welcome.page.click('text=Continue');
  await settle(welcome, 3600);
  await shoot('welcome-2-sources', welcome.page);
  await welcome.page.click('text=Skip for now.');
  await settle(welcome);
  await shoot('welcome-3-handover', welcome.page);
  await welcome.emit('vorn:grabbed', 'Fix rounding in the invoice totals');
  await settle(welcome, 400);
  await shoot('welcome-3-handover-done', welcome.page);
  await welcome.page.click('text=Continue');
  await settle(welcome);
  await welcome.page.click('text=A friend told me');
  await shoot('welcome-4-discover', welcome.page);
  await welcome.close();

  const signin = await openPage(browser, { path: '/desktop-signin', width: 900, height: 700, time: fixtureNow, script: { absent: true } });
  await settle(signin);
  await shoot('signin', signin.page);
  await signin.close();

  for (const theme of ['light', 'dark']) {
    const home = await openPage(browser, {
      path: '/home',
      width: 1100,
      height: 1300,
      time: fixtureNow,
      script: { answers: recordedAnswers(), storage: { 'vorn.theme': theme, 'vorn.name': 'Ana' } },
    });
    const tabs = await home.page.$$eval('[role=tab]', (els) => els.map((el) => el.textContent ?? ''));
    for (const [i, tab] of tabs.entries()) {
      await home.page.click(`[role=tab]:has-text("${tab}")`);
      if (tab === 'Search') await home.page.fill('input[type=search]', 'round half up');
      await settle(home);
      const name = `home-${theme}-${String(i + 1).padStart(2, '0')}-${tab.toLowerCase().replace(/[^a-z]+/g, '-')}`;
      await shoot(name, home.page, true);
      if (tab === 'Conversations') {
        // The first row's "Send to…" menu, opened from the keyboard.
        await home.page.locator('.send-to > button').first().focus();
        await home.page.keyboard.press('ArrowDown');
        await home.page.keyboard.press('ArrowDown');
        await settle(home, 300);
        await shoot(`${name}-send-to`, home.page);
        await home.page.keyboard.press('Escape');
      }
    }
    await home.close();
  }
  // The smallest window the application allows, with long figures and unbroken text.
  const token = `https://example.com/s/${'eyJhbGciOiJIUzI1NiJ9eyJzdWIiOiJhbmEifQ'.repeat(3)}`;
  const memory = recorded<{ decisions: unknown[] }>('project_memory');
  memory.decisions.unshift({ text: `Export to ${token}`, conversations: 3 });
  const hit = { sessionId: 'x', source: 'chatgpt', title: 'Export', project: '', endedAt: 0, snippet: `The file is at «${token}» now.` };
  const narrow = await openPage(browser, {
    path: '/home',
    width: 940,
    height: 800,
    time: fixtureNow,
    script: {
      answers: { ...recordedAnswers(), index_stats: { value: [1_234_567, 123_456_789] }, project_memory: { value: memory }, search_conversations: { value: [[hit], 1] } },
      storage: { 'vorn.theme': 'light', 'vorn.name': 'Ana' },
    },
  });
  await settle(narrow);
  await shoot('home-narrow-overview', narrow.page);
  await narrow.page.click('[role=tab]:has-text("Search")');
  await narrow.page.keyboard.type('export');
  await settle(narrow);
  await shoot('home-narrow-search', narrow.page);
  await narrow.page.click(`[role=tab]:has-text("What you're on")`);
  await settle(narrow);
  await narrow.page.locator('.projects-decisions').scrollIntoViewIfNeeded();
  await shoot('home-narrow-projects', narrow.page);
  await narrow.close();

  // Figures and switches that could not be read: refused answers, and the index.
  const unknown = await openPage(browser, {
    path: '/home',
    width: 1100,
    height: 900,
    time: fixtureNow,
    script: {
      answers: {
        ...recordedAnswers(),
        index_stats: { reject: 'busy' },
        brief_status: { reject: 'busy' },
        index_problem: { value: { text: 'Vorn cannot open its index at /home/ana/.local/share/app.vorn.desktop/index.sqlite: file is not a database.', readable: false } },
      },
      storage: { 'vorn.theme': 'light', 'vorn.name': 'Ana' },
    },
  });
  await settle(unknown);
  await shoot('home-not-known-overview', unknown.page);
  await unknown.page.click('[role=tab]:has-text("Sources")');
  await settle(unknown);
  await shoot('home-not-known-sources', unknown.page);
  await unknown.close();

  // The smallest window under a text scale of 200 %: 470 x 310 CSS pixels.
  const zoomed = await openPage(browser, {
    path: '/home',
    width: 470,
    height: 310,
    scale: 2,
    time: fixtureNow,
    script: { answers: recordedAnswers(), storage: { 'vorn.theme': 'light', 'vorn.name': 'Ana' } },
  });
  await zoomed.page.click('[role=tab]:has-text("Conversations")');
  await settle(zoomed);
  await zoomed.page.locator('.pane-list').scrollIntoViewIfNeeded();
  await shoot('home-text-200-conversations', zoomed.page);
  await zoomed.close();

  const team = await openPage(browser, {
    path: '/home',
    width: 1100,
    height: 760,
    time: fixtureNow,
    script: { answers: recordedAnswers('team_settings.with_folder', 'team_code.with_folder', 'team_handovers.with_folder', 'team_projects.with_folder'), storage: { 'vorn.theme': 'light' } },
  });
  await team.page.click('[role=tab]:has-text("Your team")');
  await settle(team);
  await shoot('home-light-team-joined', team.page, true);
  await team.close();
} finally {
  await browser.close();
}
