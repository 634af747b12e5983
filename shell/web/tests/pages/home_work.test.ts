// The home window's frame and work tabs in Chromium, drawn from the recorded command
// answers: tabs and theme, the greeting, the switches that run by themselves, search,
// the conversations with their actions, and the handovers.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import type { Locator } from 'playwright-core';
import { token } from '../support/fake_backend';
import { argsOf, closeWindow, tab, fixtureNow, keyboardOn, openWindow, settled, shownChoice, text, useBrowser, type Window, type WindowOptions } from '../support/pages';
import { recorded } from '../support/recorded';
import { until } from '../support/wait';

useBrowser();

const open = (options: WindowOptions = {}) => openWindow('/home', { storage: { 'vorn.name': 'Ana' }, ...options });
const items = (win: Window, selector = '.pane-item') =>
  win.page.$$eval(selector, (els) =>
    els.map((el) => ({
      title: el.querySelector('.pane-item-title')?.textContent ?? '',
      meta: el.querySelector('.pane-item-meta')?.textContent ?? '',
      when: el.querySelector('.pane-item-when')?.textContent ?? '',
    })),
  );
const hour = 3_600_000;
// Opens a row's "Send to…" menu and chooses an assistant in it.
async function sendTo(row: Locator, assistant: string) {
  await row.locator('.send-to > button').click();
  await row.locator(`[role=menuitem]:text-is("${assistant}")`).click();
}
// Whether the command was sent, once everything the last key started has run.
const sent = async (win: Window, command: string) => {
  await win.page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
  return (await win.invoked(command)).length;
};
const focused = (win: Window) =>
  win.page.evaluate(() => `${document.activeElement?.getAttribute('role') ?? document.activeElement?.tagName}: ${document.activeElement?.textContent}`);
const content = async (win: Window, selector: string) => (await win.page.locator(selector).first().textContent()) ?? '';

describe('the frame', () => {
  test('tabs in their order, the stored theme, and the data every tab shares kept fresh', async () => {
    const win = await open({ storage: { 'vorn.theme': 'dark' } });
    await until(async () => (await win.invoked('index_totals')).length === 1, 'the figures');
    assert.deepEqual(await win.page.$$eval('[role=tab]', (els) => els.map((el) => el.textContent)), [
      'Overview',
      'Search',
      'Conversations',
      'Handovers',
      "What you're on",
      'How you work',
      'Connections',
      'Shortcuts',
      'Sources',
      'Your team',
      'Settings',
    ]);
    assert.equal(await win.page.getAttribute('[role=tab][aria-selected=true]', 'id'), 'tab-overview');
    // Only the overview lists recent work; the figures are the index's own.
    assert.deepEqual((await argsOf(win, 'recent_work')).map((a) => (a as { limit: number }).limit), [500]);
    assert.equal(await win.page.getAttribute('html', 'data-theme'), 'dark');
    await win.page.click('text=Switch to light');
    await until(async () => (await win.page.getAttribute('html', 'data-theme')) === 'light', 'the light theme');
    assert.equal(await win.page.evaluate(() => localStorage.getItem('vorn.theme')), 'light');
    assert.equal(await text(win, '.home-theme'), 'Switch to dark');

    await win.emit('vorn:changed');
    await until(async () => (await win.invoked('index_totals')).length === 2, 'a reload on a change');
    await win.page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await until(async () => (await win.invoked('index_totals')).length === 3, 'a reload on focus');
    assert.equal((await win.invoked('index_problem')).length, 3);

    // Arrow keys move between tabs.
    await win.page.focus('#tab-overview');
    await win.page.keyboard.press('ArrowDown');
    await settled(win);
    assert.equal(await win.page.getAttribute('[role=tab][aria-selected=true]', 'id'), 'tab-search');
    assert.equal(await keyboardOn(win), 'tab: Search', 'the tab keeps the keyboard');
    // A sign-in link this window never asked for changes nothing.
    await win.emit('deep-link', [`vorn://auth#access_token=${token('ana')}&refresh_token=r`]);
    await win.page.waitForTimeout(200);
    assert.deepEqual(await win.invoked('set_desktop_session'), []);
    await closeWindow(win);
  });

  test("the arrows go through every tab, Search's too; its field takes the keyboard only when Search is opened", async () => {
    const win = await open();
    await win.page.focus('#tab-overview');
    const labels = await win.page.$$eval('[role=tab]', (els) => els.map((el) => el.textContent ?? ''));
    for (const label of [...labels.slice(1), labels[0]]) {
      await win.page.keyboard.press('ArrowDown');
      await settled(win);
      assert.equal(await keyboardOn(win), `tab: ${label}`, label);
      assert.equal(await win.page.getAttribute('[role=tab][aria-selected=true]', 'id'), await win.page.getAttribute(`[role=tab]:text-is("${label}")`, 'id'));
    }
    await win.page.keyboard.press('ArrowUp');
    assert.equal(await keyboardOn(win), 'tab: Settings', 'round the start to the end');
    for (let i = 0; i < 3; i++) await win.page.keyboard.press('ArrowDown');
    assert.equal(await keyboardOn(win), 'tab: Conversations');
    await win.page.keyboard.press('ArrowUp');
    await settled(win);
    assert.equal(await keyboardOn(win), 'tab: Search');
    // Enter opens it for searching, as a click does.
    await win.page.keyboard.press('Enter');
    await until(async () => (await keyboardOn(win)) === 'input: Search', 'the field');
    await win.page.keyboard.type('ro');
    assert.equal(await win.page.inputValue('.search-field'), 'ro');
    await win.page.click('[role=tab]:text-is("Overview")');
    await win.page.click('[role=tab]:text-is("Search")');
    await until(async () => (await keyboardOn(win)) === 'input: Search', 'the field, on a click');
    await closeWindow(win);
  });

  test('the signed-in session is handed to the application at start and every 30 minutes', async () => {
    const kept = { accessToken: token('ana'), refreshToken: 'refresh-ana' };
    const service = { accounts: { [token('ana')]: { refresh: 'refresh-ana', metadata: {} } }, calls: [] };
    const win = await open({ paused: true, backend: service, answers: { desktop_session: { value: kept } } });
    await win.page.clock.runFor(100);
    // What follows the first 100 ms waits on the shell's answers, not on the held clock.
    await until(async () => (await win.invoked('set_desktop_session')).length > 0, 'the session handed over');
    assert.equal((await win.invoked('desktop_session')).length, 1, 'the session comes from the secret store');
    assert.deepEqual(await argsOf(win, 'set_desktop_session'), [{ accessToken: kept.accessToken }]);
    await win.page.clock.fastForward(1_799_800);
    assert.equal((await win.invoked('set_desktop_session')).length, 1);
    await win.page.clock.runFor(200);
    assert.equal((await win.invoked('set_desktop_session')).length, 2);
    const pageStorage = await win.page.evaluate(() => JSON.stringify({ ...localStorage }));
    assert.equal(pageStorage.includes(kept.refreshToken) || pageStorage.includes(kept.accessToken), false, pageStorage);
    await closeWindow(win);
  });

  test('a session an earlier version kept in the page storage moves to the secret store', async () => {
    const session = { accessToken: token('ana'), refreshToken: 'refresh-ana', expiresAt: 4_102_444_800, user: null };
    const service = { accounts: { [token('ana')]: { refresh: 'refresh-ana', metadata: {} } }, calls: [] };
    const win = await open({ paused: true, backend: service, storage: { 'vorn.auth.session': JSON.stringify(session) } });
    // The move waits on the fake service's answer, which comes over the network and
    // not from the held clock: on a busy machine it can come after the first 100 ms.
    await until(async () => {
      await win.page.clock.runFor(100);
      return (await win.invoked('set_desktop_session')).length >= 2;
    }, 'the session moved');
    assert.deepEqual(await argsOf(win, 'set_desktop_session'), [
      { accessToken: session.accessToken, refreshToken: session.refreshToken },
      { accessToken: session.accessToken },
    ]);
    assert.equal(await win.page.evaluate(() => localStorage.getItem('vorn.auth.session')), null);
    await closeWindow(win);
  });
});

describe('overview', () => {
  test('the greeting follows the hour, with the first name when there is one', async () => {
    const win = await open({ storage: { 'vorn.name': '  Ana ' } });
    await until(() => win.page.locator('.pane-title').count(), 'the greeting');
    assert.equal(await content(win, '.pane-eyebrow'), 'Wednesday 11 June');
    // Times in London, an hour ahead of UTC in June.
    for (const [utc, greeting] of [
      ['03:59', 'Good evening, Ana.'],
      ['04:00', 'Good morning, Ana.'],
      ['10:59', 'Good morning, Ana.'],
      ['11:00', 'Good afternoon, Ana.'],
      ['16:59', 'Good afternoon, Ana.'],
      ['17:00', 'Good evening, Ana.'],
    ]) {
      await win.page.clock.setSystemTime(new Date(`2025-06-11T${utc}:30Z`));
      await tab(win, 'Search');
      await tab(win, 'Overview');
      assert.equal(await text(win, '.pane-title'), greeting, utc);
    }
    await win.page.evaluate(() => localStorage.setItem('vorn.name', ' '));
    await tab(win, 'Search');
    await tab(win, 'Overview');
    assert.equal(await text(win, '.pane-title'), 'Good evening.');
    await closeWindow(win);
  });

  test('figures, the latest six, this week, and the switches that keep their state when not saved', async () => {
    const win = await open({
      answers: {
        set_brief: { value: false },
        set_recall: { value: false },
        relay_status: { value: { on: true, agent: null } },
        picker_shortcut: { value: null },
      },
    });
    await until(() => win.page.locator('.setting-row').count().then((n) => n === 5), 'the five rows');
    assert.equal(
      await text(win, '.pane-lead'),
      'Your AIs are on the same page. Vorn is reading 7 of them on your computer, and nothing here has left it.',
    );
    assert.deepEqual(await win.page.$$eval('.overview-figures div', (els) => els.map((el) => `${el.querySelector('dd')?.textContent} ${el.querySelector('dt')?.textContent}`)), [
      '12 conversations remembered',
      '7 AIs on the same page',
      '1h of your work, kept',
      '42 messages read',
    ]);
    const lately = await items(win);
    assert.equal(lately.length, 6);
    assert.deepEqual(lately[0], { title: 'Fix rounding in the invoice totals', meta: 'Claude Code · ledger', when: 'today' });
    assert.deepEqual(lately[1], { title: 'Pricing page copy for the team plan', meta: 'ChatGPT', when: 'today' });
    assert.deepEqual(lately[5], { title: 'Train connections Lisbon to Porto', meta: 'Gemini', when: '2d ago' });
    assert.deepEqual(await win.page.$$eval('.overview-burn, .overview-reach', (els) => els.map((el) => el.textContent)), [
      'Claude Code cut you off 2 times this week. Longest run before it did: 94 minutes.',
      'Read back to 29/05/2025. Last read today.',
    ]);

    const row = (title: string) => win.page.locator('.setting-row', { hasText: title });
    assert.equal(await row('Grab the chat you are in').locator('p').innerText(), 'Double-tap right Super to grab the conversation you were just in, then open a new chat in any AI and it lands there, unsent. Left Ctrl twice puts the last one back.');
    assert.equal(await row('Carry any conversation anywhere').locator('.setting-control').innerText(), 'none');
    assert.match(await row('Carry any conversation anywhere').locator('p').innerText(), /^Another app owns every shortcut Vorn tried/);

    const brief = row('Every new chat starts briefed').locator('[role=switch]');
    assert.equal(await brief.getAttribute('aria-checked'), 'true');
    assert.match(await row('Every new chat starts briefed').locator('p').innerText(), /Ctrl\+Z takes it out\.$/);
    await brief.click();
    await until(() => win.page.locator('.pane-alert').count(), 'the alert');
    assert.equal(await text(win, '.pane-alert'), 'Could not save that. Try again in a moment.');
    assert.equal(await brief.getAttribute('aria-checked'), 'true', 'the old state stays');
    assert.deepEqual(await argsOf(win, 'set_brief'), [{ on: false }]);

    await row('Claude Code knows what you said elsewhere').locator('[role=switch]').click();
    await until(async () => (await text(win, '.pane-alert')).startsWith('Could not change'), 'the recall alert');
    assert.equal(
      await text(win, '.pane-alert'),
      "Could not change Claude Code's settings. Either Vorn's helper is missing from this build, or ~/.claude/settings.json is not valid JSON.",
    );
    assert.equal(await row('Claude Code knows what you said elsewhere').locator('[role=switch]').getAttribute('aria-checked'), 'false');
    // A refusal that says why is shown as it is: a file in use is not one to fix.
    const inUse =
      "Could not change Claude Code's settings. ~/.claude/settings.json is in use: another program was writing it just then, so it was left untouched. Try again in a moment.";
    await win.answer('set_recall', { reject: inUse });
    await row('Claude Code knows what you said elsewhere').locator('[role=switch]').click();
    await until(async () => (await text(win, '.pane-alert')) === inUse, 'the reason');
    assert.equal(await row('Claude Code knows what you said elsewhere').locator('[role=switch]').getAttribute('aria-checked'), 'false');

    const relay = row('When Claude Code hits its limit, carry on in Codex');
    assert.equal(await relay.locator('[role=switch]').isDisabled(), true);
    assert.equal(await relay.locator('p').innerText(), 'Codex is not installed on your computer, so there is nothing to carry on in.');

    // A setter that keeps the change shows the new state.
    await win.answer('set_brief', { value: true });
    await brief.click();
    await until(async () => (await brief.getAttribute('aria-checked')) === 'false', 'the switch off');
    assert.match(await row('Every new chat starts briefed').locator('p').innerText(), /^Off\. New chats start empty\./);
    await closeWindow(win);
  });

  test('a conversation with an impossible date is on no tab as "today", nor first, and breaks none', async () => {
    const rows = recorded<Record<string, unknown>[]>('recent_work');
    const far = [1e16, 1e13 * 1000, Date.UTC(2999, 0, 1), Date.UTC(9999, 11, 31)].map((endedAt, i) => ({ ...rows[1], sessionId: `far-${i}`, title: `Far ${i}`, endedAt }));
    const win = await open({
      answers: {
        recent_work: { value: [...far, ...rows] },
        recent_handovers: { value: [{ sessionId: 'far-0', madeAt: 1e13, title: 'Far handover', source: 'chatgpt', project: '' }] },
        search_conversations: { value: [[{ sessionId: 'far-1', source: 'chatgpt', title: 'Far hit', endedAt: 1e300, snippet: 'the «cache»' }], 0] },
      },
    });
    await until(async () => (await items(win)).length === 6, 'the latest six');
    const lately = await items(win);
    assert.equal(lately[0].title, rows[0].title);
    assert.ok(lately.every((i) => !i.title.startsWith('Far ')), 'no impossible date among the latest');
    // The reach is the real conversations' (the latest ended this morning).
    assert.equal(await text(win, '.overview-reach'), 'Read back to 29/05/2025. Last read today.');
    // Listed, last, with their date not known: they happened, and can be handed on.
    await tab(win, 'Conversations');
    await until(async () => (await items(win)).length > 0, 'the list');
    const listed = await items(win);
    assert.equal(listed[0].title, rows[0].title);
    assert.deepEqual(
      listed.slice(-4).map((i) => [i.title, i.meta]),
      far.map((row) => [row.title, 'ChatGPT · date not known']),
    );
    await tab(win, 'Handovers');
    await until(async () => (await items(win)).length === 1, 'the handover');
    assert.deepEqual((await items(win))[0], { title: 'Far handover', meta: 'ChatGPT', when: '' });
    await tab(win, 'Search');
    await win.page.fill('input[type=search]', 'cache');
    await until(async () => (await items(win)).length === 1, 'the hit');
    assert.equal((await items(win))[0].meta, 'ChatGPT');
    assert.equal(await win.page.locator('text=Vorn hit an error').count(), 0);
    await closeWindow(win);
  });

  test('a row of the recent work that is not a record is skipped, on every tab that lists them', async () => {
    const rows = recorded<unknown[]>('recent_work');
    const win = await open({ answers: { recent_work: { value: [null, ...rows.slice(0, 6), 'not a row', [1], ...rows.slice(6)] } } });
    await until(async () => (await items(win)).length === 6, 'the latest six');
    assert.deepEqual(await win.page.$$eval('.overview-figures div', (els) => els.map((el) => `${el.querySelector('dd')?.textContent} ${el.querySelector('dt')?.textContent}`)), [
      '12 conversations remembered',
      '7 AIs on the same page',
      '1h of your work, kept',
      '42 messages read',
    ]);
    await tab(win, 'Conversations');
    await until(async () => (await items(win)).length === 12, 'every conversation');
    await tab(win, 'Sources');
    await until(() => win.page.locator('.sources-entry').count(), 'the sources');
    assert.equal(await win.page.locator('.pane-eyebrow').textContent(), '12 being read');
    assert.equal(await win.page.locator('text=Vorn hit an error').count(), 0);
    await closeWindow(win);
  });

  test('a row without a session id is no conversation: not an AI read, not one listed', async () => {
    const [, gpt] = recorded<Record<string, unknown>[]>('recent_work');
    const win = await open({ answers: { recent_work: { value: [gpt, {}, { endedAt: fixtureNow, title: 'No id' }] } } });
    await until(async () => (await items(win)).length === 1, 'the one conversation');
    await tab(win, 'Conversations');
    await until(async () => (await items(win)).length > 0, 'the list');
    assert.deepEqual((await items(win)).map((i) => i.title), [gpt.title]);
    await closeWindow(win);
  });

  test('with nothing read yet', async () => {
    const empty = { conversations: 0, messages: 0, minutes: 0, sources: [], earliest: null, latest: null, reading: false };
    const win = await open({ answers: { recent_work: { value: [] }, burn_meter: { reject: 'no index' }, index_totals: { value: empty } } });
    await until(async () => (await text(win, '.pane-lead')).startsWith('Open any AI'), 'the lead');
    assert.equal(await text(win, '.pane-lead'), 'Open any AI you use and Vorn starts remembering. Nothing it reads leaves your computer.');
    assert.equal(await win.page.locator('text=Lately, across your AIs').count(), 0);
    assert.equal(await win.page.locator('text=This week').count(), 0);
    assert.equal(await win.page.locator('.overview-figures div').nth(1).textContent(), 'AIs on the same page0');
    await closeWindow(win);
  });
});

// The index cannot be opened (a damaged file, a folder that cannot be written) or
// written: every tab says why and where, and the overview shows no counts for an index
// it could not read. Before, the window looked like a first start: "0 conversations
// remembered", with nothing to say why.
describe('an index that cannot be used', () => {
  const path = '/home/ana/.local/share/app.vorn.desktop/index.sqlite';
  const damaged = `Vorn cannot open its index at ${path}: file is not a database.`;
  const problem = (text: string, readable: boolean) => ({ value: { text, readable } });

  test('is said on every tab instead of showing an empty memory', async () => {
    const win = await open({ answers: { index_totals: { value: null }, index_problem: problem(damaged, false) } });
    await until(() => win.page.locator('.home-problem').count(), 'the problem');
    assert.equal(await text(win, '.home-problem'), damaged);
    assert.equal(await win.page.getAttribute('.home-problem', 'role'), 'alert');
    assert.equal(await win.page.locator('text=conversations remembered').count(), 0, 'no figures of an index not read');
    assert.equal(await win.page.locator('text=What Vorn remembers').count(), 0);
    await tab(win, 'Conversations');
    assert.equal(await text(win, '.home-problem'), damaged, 'on the other tabs too');
    // Mended meanwhile: the next reload says nothing more.
    await win.page.evaluate(() => {
      (window as unknown as { __answers: Record<string, unknown> }).__answers.index_problem = { value: null };
    });
    await win.emit('vorn:changed');
    await until(async () => (await win.page.locator('.home-problem').count()) === 0, 'the problem gone');
    await closeWindow(win);
  });

  test('one that cannot be written still shows what it holds', async () => {
    const unwritable = `Vorn cannot write to its index at ${path}: Permission denied.`;
    const win = await open({ answers: { index_problem: problem(unwritable, true) } });
    await until(() => win.page.locator('.home-problem').count(), 'the problem');
    assert.equal(await text(win, '.home-problem'), unwritable);
    assert.equal(await win.page.locator('.overview-figures dd').first().textContent(), '12');
    await closeWindow(win);
  });

  test('a healthy index says nothing', async () => {
    const win = await open();
    await until(async () => (await win.invoked('index_problem')).length > 0, 'the question');
    await until(async () => (await text(win, '.overview-figures dd')) === '12', 'the figures');
    assert.equal(await win.page.locator('.home-problem').count(), 0);
    await closeWindow(win);
  });
});

// A figure or a switch that could not be read is shown as not known, never as a
// value: a refused answer, one that never comes, and every value kept in an index
// that cannot be read. Before, a reloaded page showed "0 conversations remembered"
// and the new person's text, and an unreadable index left "On" switches, "0 being
// read", "none found" and every tab's empty-memory sentence under its banner.
describe('what is not known is said so', () => {
  const figures = (win: Window) =>
    win.page.$$eval('.overview-figures div', (els) => els.map((el) => `${el.querySelector('dd')?.textContent} ${el.querySelector('dt')?.textContent}`));
  const row = (win: Window, title: string) => win.page.locator('.setting-row', { has: win.page.locator(`h3:text-is("${title}")`) });
  const entries = (win: Window) =>
    win.page.$$eval('.sources-entry', (els) => els.map((el) => `${el.querySelector('.sources-label')?.textContent}: ${el.querySelector('.sources-count')?.textContent}`));

  test('figures refused or not yet answered, then answered on a reload', async () => {
    const win = await open({
      answers: {
        index_totals: { reject: 'busy' },
        recent_work: { value: [], held: true },
        brief_status: { reject: 'busy' },
        relay_status: { value: 'on' },
      },
    });
    await until(async () => (await figures(win)).length === 4, 'the figures');
    await until(async () => (await figures(win))[0] === 'not known conversations remembered', 'the refused count');
    assert.deepEqual(await figures(win), [
      'not known conversations remembered',
      'not known AIs on the same page',
      'not known of your work, kept',
      'not known messages read',
    ]);
    assert.equal(await win.page.locator('.pane-lead').count(), 0, "no new person's text while nothing is read");
    // Switches whose answers said nothing: not known, with nothing to flip.
    await until(() => row(win, 'Every new chat starts briefed').count(), 'the brief row');
    for (const title of ['Every new chat starts briefed', 'When Claude Code hits its limit, carry on in Codex']) {
      assert.equal(await row(win, title).locator('[role=switch]').count(), 0, title);
      assert.equal(await row(win, title).locator('.setting-not-known').textContent(), 'not known', title);
      assert.equal(await row(win, title).locator('p').textContent(), 'Not known: Vorn could not read this setting.', title);
    }
    // The late answer comes; a reload then reads the count.
    await win.release('recent_work');
    await win.answer('index_totals', { value: recorded('index_totals') });
    await win.emit('vorn:changed');
    await until(async () => (await figures(win))[0] === '12 conversations remembered', 'the count read');
    // A refusal after an answer keeps what was read.
    await win.answer('index_totals', { reject: 'busy' });
    await win.emit('vorn:changed');
    await until(async () => (await win.invoked('index_totals')).length === 3, 'the third reading');
    await settled(win);
    assert.equal((await figures(win))[0], '12 conversations remembered');
    await closeWindow(win);
  });

  test('nothing kept in an index that cannot be read shows as a value', async () => {
    const damaged = 'Vorn cannot open its index at /home/ana/.local/share/app.vorn.desktop/index.sqlite: file is not a database.';
    // What the application answers then: the disk's transcripts, and its defaults.
    const win = await open({
      answers: {
        index_problem: { value: { text: damaged, readable: false } },
        index_totals: { value: null },
        source_counts: { value: null },
        recent_work: { value: [] },
        recent_handovers: { value: [] },
        projects: { value: [] },
        memory_profile: { value: [[], ''] },
        brief_status: { value: true },
        relay_status: { value: { on: false, agent: '/usr/bin/codex' } },
        reads_browsers: { value: false },
        counting: { value: false },
      },
    });
    await until(() => win.page.locator('.home-problem').count(), 'the problem');
    await until(() => row(win, 'Every new chat starts briefed').locator('.setting-not-known').count(), 'the brief not known');
    assert.equal(await row(win, 'Every new chat starts briefed').locator('[role=switch]').count(), 0, 'no "On" nobody chose');
    assert.equal(await row(win, 'When Claude Code hits its limit, carry on in Codex').locator('.setting-not-known').count(), 1);
    assert.equal(await win.page.locator('.pane-lead').count(), 0, "no new person's text");

    await tab(win, 'Sources');
    await until(async () => (await entries(win)).length > 0, 'the sources');
    assert.equal(await win.page.locator('.pane-eyebrow').count(), 0, 'no "0 being read"');
    assert.ok((await entries(win)).every((entry) => entry.endsWith(': not known')), (await entries(win)).join('\n'));
    assert.equal(await row(win, 'Also read assistants running in a browser').locator('.setting-not-known').count(), 1);
    assert.equal(await win.page.locator('[role=switch][aria-label="Also read assistants running in a browser"]').count(), 0);

    for (const [label, empty] of [
      ['Conversations', 'Nothing read yet'],
      ['Handovers', 'Nothing handed over yet'],
      ["What you're on", 'Nothing yet'],
      ['How you work', 'Empty, and it should be'],
    ]) {
      await tab(win, label);
      await settled(win);
      assert.equal(await win.page.locator(`.pane-empty:has-text("${empty}")`).count(), 0, label);
      assert.equal(await text(win, '.home-problem'), damaged, label);
    }
    await tab(win, 'Settings');
    await until(() => row(win, 'Counting how you use Vorn').count(), 'the counting row');
    assert.equal(await row(win, 'Counting how you use Vorn').locator('.setting-not-known').count(), 1);
    await closeWindow(win);
  });

  test('Sources counts every conversation of the index per source, not the fifty listed', async () => {
    const win = await open({
      answers: {
        source_counts: { value: [['claude-code', 250], ['codex', 101], ['cursor', 60], ['windsurf', 20], ['chatgpt', 3]] },
      },
    });
    await tab(win, 'Sources');
    await until(async () => (await entries(win)).length > 0 && (await entries(win))[0] !== 'Claude Code: ', 'the counts');
    assert.equal(await win.page.locator('.pane-eyebrow').textContent(), '434 being read');
    assert.deepEqual((await entries(win)).slice(0, 5), [
      'Claude Code: 250 conversations',
      'Codex: 101 conversations',
      'Cursor, Windsurf, VS Code: 80 conversations',
      'ChatGPT: 3 conversations',
      'Claude Cowork: none found',
    ]);
    await closeWindow(win);
  });
});

// Every figure is the index's, read at one moment. Before, the hours and the AIs were
// summed over the newest conversations ("221h" beside an index of 2,208 h, "3 AIs"
// beside Sources counting five), and a first build showed "0 conversations
// remembered" beside "221h of your work, kept", with nothing said of the reading.
describe("the index's own figures", () => {
  const figures = (win: Window) =>
    win.page.$$eval('.overview-figures div', (els) => els.map((el) => `${el.querySelector('dd')?.textContent} ${el.querySelector('dt')?.textContent}`));
  const totals = recorded<Record<string, unknown>>('index_totals');

  test('are counted over every conversation, not the newest listed', async () => {
    // Fifty conversations listed, from three AIs; the index holds 500 from five.
    const listed = recorded<Record<string, unknown>[]>('recent_work').filter((row) => ['claude-code', 'chatgpt', 'codex'].includes(String(row.source)));
    const whole = {
      ...totals,
      conversations: 500,
      messages: 200_000,
      minutes: 132_480,
      sources: [['claude-code', 250], ['codex', 101], ['cursor', 60], ['windsurf', 20], ['chatgpt', 3], ['gemini', 66]],
    };
    const win = await open({ answers: { recent_work: { value: listed }, index_totals: { value: whole }, source_counts: { value: whole.sources } } });
    await until(async () => (await figures(win))[0] === '500 conversations remembered', 'the figures');
    assert.deepEqual(await figures(win), [
      '500 conversations remembered',
      '5 AIs on the same page',
      '2,208h of your work, kept',
      '200,000 messages read',
    ]);
    assert.match(await text(win, '.pane-lead'), /Vorn is reading 5 of them/);
    // The same five as the Sources tab reads.
    await tab(win, 'Sources');
    await until(() => win.page.locator('.sources-entry').count(), 'the sources');
    const counted = await win.page.$$eval('.sources-entry:not(.is-dim)', (els) => els.length);
    assert.equal(counted, 5);
    await closeWindow(win);
  });

  test('while the index is first built, reading is said and no figure contradicts another', async () => {
    const building = { ...totals, conversations: 0, messages: 0, minutes: 0, sources: [], earliest: null, latest: null, reading: true };
    const win = await open({ answers: { index_totals: { value: building } } });
    await until(() => win.page.locator('.overview-reading').count(), 'the reading line');
    assert.equal(await text(win, '.overview-reading'), 'Reading your conversations… The figures grow until Vorn has read them all.');
    assert.deepEqual(await figures(win), [
      '0 conversations remembered',
      '0 AIs on the same page',
      '0h of your work, kept',
      '0 messages read',
    ]);
    assert.equal(await win.page.locator('text=Open any AI you use').count(), 0, "not the new person's sentence while reading");
    // The pass ends: said no more.
    await win.answer('index_totals', { value: totals });
    await win.emit('vorn:changed');
    await until(async () => (await win.page.locator('.overview-reading').count()) === 0, 'the line gone');
    assert.equal((await figures(win))[0], '12 conversations remembered');
    await closeWindow(win);
  });

  // A damaged table: every command that read it refused, and the index tells why only
  // once a read met the damage, so the page asks again after a refusal.
  test('a damaged index is the banner and "not known", never an empty memory', async () => {
    const malformed =
      'Vorn cannot read all of its index at /home/ana/.local/share/app.vorn.desktop/index.sqlite: the table sessions cannot be read (database disk image is malformed).';
    const refused = { reject: 'Vorn could not read its index (database disk image is malformed).' };
    const win = await open({
      answers: {
        index_totals: { ...refused, held: true },
        index_problem: { value: null },
        source_counts: refused,
        recent_work: refused,
        recent_handovers: refused,
        projects: refused,
        memory_profile: refused,
        burn_meter: refused,
      },
    });
    await until(async () => (await win.invoked('index_problem')).length === 1, 'the first question');
    await win.answer('index_problem', { value: { text: malformed, readable: false } });
    await win.release('index_totals');
    await until(() => win.page.locator('.home-problem').count(), 'the banner');
    assert.equal(await text(win, '.home-problem'), malformed);
    assert.equal(await win.page.locator('text=conversations remembered').count(), 0);
    assert.equal(await win.page.locator('.pane-lead').count(), 0);
    await tab(win, 'Sources');
    await until(async () => (await win.page.locator('.sources-count').count()) > 0, 'the sources');
    await settled(win);
    assert.ok(
      (await win.page.$$eval('.sources-count', (els) => els.map((el) => el.textContent))).every((t) => t === 'not known'),
    );
    assert.equal(await win.page.locator('.pane-eyebrow').count(), 0, 'no "0 being read"');
    for (const [label, empty] of [
      ['Conversations', 'Nothing read yet'],
      ['Handovers', 'Nothing handed over yet'],
    ]) {
      await tab(win, label);
      await settled(win);
      assert.equal(await win.page.locator(`.pane-empty:has-text("${empty}")`).count(), 0, label);
      assert.equal(await text(win, '.home-problem'), malformed, label);
    }
    await closeWindow(win);
  });
});

describe('long text at the smallest window', () => {
  // The application keeps the home window at least 940 pixels wide.
  const narrow = { width: 940, height: 800 };
  // A link whose last part has no place to break a line.
  const url = `https://example.com/s/${'eyJhbGciOiJIUzI1NiJ9eyJzdWIiOiJhbmEifQ'.repeat(3)}`;
  // Nothing on the pane scrolls sideways, and none of `selector` spills out of `within`.
  const contained = (win: Window, selector: string, within: string) =>
    win.page.evaluate(
      ([sel, box]) => {
        const main = document.querySelector('.home-main')!;
        const spills = [...document.querySelectorAll<HTMLElement>(sel)].flatMap((el) => {
          const outer = el.closest<HTMLElement>(box)!;
          const style = getComputedStyle(outer);
          const room = outer.getBoundingClientRect();
          const range = document.createRange();
          range.selectNodeContents(el);
          const text = range.getBoundingClientRect();
          const inside = text.left >= room.left + parseFloat(style.paddingLeft) - 0.5 && text.right <= room.right - parseFloat(style.paddingRight) + 0.5;
          return inside && el.scrollWidth <= el.clientWidth + 0.5 ? [] : [el.textContent];
        });
        return { sideways: main.scrollWidth > main.clientWidth, spills };
      },
      [selector, within] as const,
    );

  test('a figure of nine characters and more stays inside its card', async () => {
    const big = { ...recorded<Record<string, unknown>>('index_totals'), conversations: 1_234_567, messages: 123_456_789 };
    const win = await open({ ...narrow, answers: { index_totals: { value: big } } });
    await until(async () => (await text(win, '.overview-figures dd')) === '1,234,567', 'the figures');
    assert.deepEqual(await contained(win, '.overview-figures dd', '.overview-figures div'), { sideways: false, spills: [] });
    await closeWindow(win);
  });

  test('a long token in a search snippet wraps rather than scrolling the pane sideways', async () => {
    const hit = { sessionId: 'x', source: 'chatgpt', title: 'Export', project: '', endedAt: 0, snippet: `The file is at «${url}» now.` };
    const win = await open({ ...narrow, answers: { search_conversations: { value: [[hit], 1] } } });
    await tab(win, 'Search');
    await until(async () => (await keyboardOn(win)) === 'input: Search', 'the field');
    await win.page.keyboard.type('export');
    await until(() => win.page.locator('.search-snippet').count(), 'the hit');
    assert.deepEqual(await contained(win, '.search-snippet', '.pane-item'), { sideways: false, spills: [] });
    await closeWindow(win);
  });

  test("a project name without a break stays inside What you're on, and its figures are grouped", async () => {
    const name = 'a'.repeat(240);
    const projects = recorded<Record<string, unknown>[]>('projects');
    projects[0] = { ...projects[0], name, conversations: 123_456 };
    const memory = {
      ...recorded<Record<string, unknown>>('project_memory'),
      name,
      conversations: 123_456,
      turns: 7_654_321,
      minutes: 600_000,
      decisions: [{ text: 'Keep amounts in integer pence.', conversations: 1_234 }],
    };
    const win = await open({ ...narrow, answers: { projects: { value: projects }, project_memory: { value: memory } } });
    await tab(win, "What you're on");
    await until(() => win.page.locator('.projects-summary').count(), 'the memory');
    const spill = await win.page.evaluate(() => {
      const pane = document.querySelector('.home-pane')!.getBoundingClientRect();
      const main = document.querySelector('.home-main')!;
      const out = [...document.querySelectorAll('.projects-list button, .projects-name, .projects-memory')].filter(
        (el) => el.getBoundingClientRect().right > pane.right + 0.5,
      );
      return { sideways: main.scrollWidth > main.clientWidth, out: out.map((el) => el.className) };
    });
    assert.deepEqual(spill, { sideways: false, out: [] });
    assert.equal(await text(win, '.projects-list button .projects-count'), '123,456');
    assert.match(await text(win, '.projects-summary'), /^123,456 conversations, 7,654,321 exchanges, about 10,000 hours in /);
    assert.equal(await text(win, '.projects-times'), '1,234×');
    await closeWindow(win);
  });

  test("a URL in a decision wraps, keeping its count on What you're on", async () => {
    const memory = recorded<{ decisions: unknown[] }>('project_memory');
    memory.decisions.unshift({ text: `Export to ${url}`, conversations: 3 });
    const win = await open({ ...narrow, answers: { project_memory: { value: memory } } });
    await tab(win, "What you're on");
    await until(() => win.page.locator('.projects-times').count(), 'the decisions');
    assert.deepEqual(await contained(win, '.projects-decisions li > span', '.projects-memory'), { sideways: false, spills: [] });
    await closeWindow(win);
  });
});

describe('search', () => {
  test('waits 180 ms after the last key, needs two characters, and marks the matches', async () => {
    const win = await open({ paused: true });
    await win.page.clock.runFor(100);
    await tab(win, 'Search');
    await win.page.clock.runFor(50);
    assert.match(await text(win, '.pane-empty'), /^Every conversation on your computer, plus every AI/);
    await win.page.keyboard.type('r');
    await win.page.clock.runFor(400);
    assert.deepEqual(await win.invoked('search_conversations'), [], 'one character sends nothing');
    await win.page.keyboard.type('o');
    await win.page.clock.runFor(100);
    await win.page.keyboard.type('u');
    await win.page.clock.runFor(170);
    assert.deepEqual(await win.invoked('search_conversations'), [], 'each key restarts the wait');
    await win.page.clock.runFor(20);
    assert.deepEqual(await argsOf(win, 'search_conversations'), [{ query: 'rou', limit: 50 }]);
    await win.page.clock.runFor(20);
    assert.equal(await text(win, '.search-count'), '2 results');
    const hits = await items(win);
    assert.deepEqual(hits[0], { title: 'Fix rounding in the invoice totals', meta: 'Claude Code · ledger · today', when: '' });
    assert.deepEqual(await win.page.$$eval('.search-hit:first-child mark', (els) => els.map((el) => el.textContent)), ['round', 'half', 'up']);
    assert.equal(await win.page.locator('.search-hit:first-child .search-snippet').innerText(), 'We decided to round half up, the way the tax office does it.');

    await win.answer('search_conversations', { value: [[{ sessionId: 'x', source: 'gemini', title: '', project: '', endedAt: 0, snippet: 'a «b' }], 0] });
    await win.page.keyboard.type('n');
    await win.page.clock.runFor(200);
    assert.equal(await text(win, '.search-count'), '1 result');
    assert.deepEqual(await items(win), [{ title: 'Untitled', meta: 'Gemini', when: '' }]);
    await win.answer('search_conversations', { value: [[], 0] });
    await win.page.keyboard.type('z');
    await win.page.clock.runFor(200);
    assert.equal(await text(win, '.search-count'), 'Nothing matched that one.');
    for (let i = 0; i < 4; i++) await win.page.keyboard.press('Backspace');
    await win.page.clock.runFor(200);
    assert.equal(await win.page.inputValue('input[type=search]'), 'r');
    assert.equal(await win.page.locator('.search-count').count(), 0, 'a short query clears the results');
    assert.equal(await win.page.locator('.search-hit').count(), 0);
    assert.equal((await win.invoked('search_conversations')).length, 3);
    await closeWindow(win);
  });
});

describe('conversations', () => {
  const rounding = {
    sessionId: 'cc-ledger-rounding',
    title: 'Fix rounding in the invoice totals',
    source: 'claude-code',
    resumePoint: 'now make the VAT line round half up like the tax office does',
    when: 'today',
    project: 'ledger',
  };

  test('filters by source, and copies, saves and sends a conversation, each status for 1800 ms', async () => {
    const win = await open({ paused: true });
    await win.page.clock.runFor(100);
    await tab(win, 'Conversations');
    await win.page.clock.runFor(50);
    assert.equal(await content(win, '.pane-eyebrow'), '12 most recent');
    assert.deepEqual(await win.page.$$eval('.pane-filters button', (els) => els.map((el) => el.textContent)), [
      'All',
      'Claude Code',
      'ChatGPT',
      'Codex',
      'Claude',
      'Gemini',
      'Grok',
      'DeepSeek',
    ]);
    assert.equal((await items(win)).length, 12);
    await win.page.click('.pane-filters >> text=Codex');
    assert.deepEqual((await items(win)).map((i) => i.meta), ['Codex · ledger · yesterday', 'Codex · atlas-web · 13d ago']);
    await win.page.click('.pane-filters >> text=All');

    const first = win.page.locator('.pane-item').first();
    await first.locator('button:text-is("Copy")').click();
    await win.page.clock.runFor(20);
    assert.deepEqual(await argsOf(win, 'handover_text'), [rounding]);
    assert.equal(await first.locator('.pane-item-status').innerText(), 'Copied');
    const copied = (await win.log()).filter((e) => e.kind === 'clipboard');
    assert.deepEqual(copied, [{ kind: 'clipboard', text: recorded<{ text: string }>('handover_text').text }]);
    await win.page.clock.runFor(1760);
    assert.equal(await first.locator('.pane-item-status').count(), 1);
    await win.page.clock.runFor(40);
    assert.equal(await first.locator('.pane-item-status').count(), 0, 'the actions are back');

    await first.locator('button:text-is("Save")').click();
    await win.page.clock.runFor(20);
    assert.deepEqual(await argsOf(win, 'save_transcript'), [rounding]);
    assert.equal(await first.locator('.pane-item-status').innerText(), 'Saved to Downloads');
    await win.page.clock.runFor(1800);

    await sendTo(first, 'Gemini');
    await win.page.clock.runFor(20);
    const { title: _title, ...untitled } = rounding;
    assert.deepEqual(await argsOf(win, 'hand_over_into'), [{ ...untitled, assistant: 'gemini' }]);
    assert.equal(await first.locator('.pane-item-status').innerText(), 'Sent, not submitted');
    await win.page.clock.runFor(1800);

    await win.answer('handover_text', { value: { text: null } });
    await win.answer('save_transcript', { value: { path: null, words: 0, wall: null } });
    const second = win.page.locator('.pane-item').nth(1);
    await second.locator('button:text-is("Copy")').click();
    await win.page.clock.runFor(20);
    assert.equal(await second.locator('.pane-item-status').innerText(), 'Could not read it');
    await win.page.clock.runFor(1800);
    await second.locator('button:text-is("Save")').click();
    await win.page.clock.runFor(20);
    assert.equal(await second.locator('.pane-item-status').innerText(), 'Could not save it');
    assert.equal(await text(win, '.pane-foot'), 'The fifty most recent. Search reaches everything older.');
    await closeWindow(win);
  });

  test('the keyboard opens "Send to…" and moves through it; only choosing an assistant sends', async () => {
    const win = await open();
    await tab(win, 'Conversations');
    await until(() => win.page.locator('.pane-item [aria-label^="Send to…"]').count(), 'the choosers');
    const first = win.page.locator('.pane-item').first();
    // Tabbing onto the chooser, then the arrow keys, as someone who reads a list does.
    await first.locator('button:text-is("Save")').focus();
    await win.page.keyboard.press('Tab');
    await win.page.keyboard.press('ArrowDown');
    assert.equal(await sent(win, 'hand_over_into'), 0, 'an arrow only opens the menu');
    assert.equal(await first.locator('.send-to > button').getAttribute('aria-expanded'), 'true');
    assert.deepEqual(await first.locator('[role=menuitem]').allTextContents(), ['ChatGPT', 'Claude', 'Gemini', 'Grok', 'DeepSeek']);
    assert.equal(await focused(win), 'menuitem: ChatGPT');
    await win.page.keyboard.press('ArrowDown');
    await win.page.keyboard.press('ArrowDown');
    assert.equal(await focused(win), 'menuitem: Gemini');
    for (const to of ['Claude', 'ChatGPT']) {
      await win.page.keyboard.press('ArrowUp');
      assert.equal(await focused(win), `menuitem: ${to}`);
    }
    await win.page.keyboard.press('ArrowUp');
    assert.equal(await focused(win), 'menuitem: DeepSeek', 'round the top to the end');
    await win.page.keyboard.press('Escape');
    assert.equal(await first.locator('[role=menu]').count(), 0);
    assert.equal(await focused(win), 'BUTTON: Send to…', 'Escape gives the keyboard back to the button');
    assert.equal(await sent(win, 'hand_over_into'), 0, 'nothing sent by looking');
    // Tab leaves the menu without sending.
    await win.page.keyboard.press('Enter');
    assert.equal(await focused(win), 'menuitem: ChatGPT');
    await win.page.keyboard.press('Tab');
    assert.equal(await first.locator('[role=menu]').count(), 0);
    assert.equal(await sent(win, 'hand_over_into'), 0);
    // Choosing is the confirmation: Enter on an item sends it there, once.
    await first.locator('.send-to > button').focus();
    await win.page.keyboard.press('Space');
    await win.page.keyboard.press('End');
    assert.equal(await focused(win), 'menuitem: DeepSeek');
    await win.page.keyboard.press('Home');
    await win.page.keyboard.press('ArrowDown');
    await win.page.keyboard.press('Enter');
    await until(async () => (await win.invoked('hand_over_into')).length === 1, 'the send');
    assert.equal((await argsOf(win, 'hand_over_into') as { assistant: string }[])[0].assistant, 'claude-web');
    assert.equal(await first.locator('[role=menu]').count(), 0);
    assert.equal(await sent(win, 'hand_over_into'), 1);
    await closeWindow(win);
  });

  test('the open "Send to…" menu shows the item Enter chooses, opened by a click or a key, moved by the keys or the pointer', async () => {
    const win = await open();
    await tab(win, 'Conversations');
    await until(() => win.page.locator('.pane-item .send-to').count(), 'the choosers');
    const first = win.page.locator('.pane-item').first();
    const menu = '.send-to-menu [role=menuitem]';
    await first.locator('.send-to > button').click();
    assert.equal(await shownChoice(win, menu), 'ChatGPT', 'opened by a click');
    await win.page.keyboard.press('ArrowDown');
    assert.equal(await shownChoice(win, menu), 'Claude');
    await first.locator(`${menu}:text-is("Grok")`).hover();
    assert.equal(await shownChoice(win, menu), 'Grok', 'the pointer moves it too');
    await win.page.keyboard.press('ArrowUp');
    assert.equal(await shownChoice(win, menu), 'Gemini');
    await win.page.keyboard.press('Enter');
    await until(async () => (await win.invoked('hand_over_into')).length === 1, 'the send');
    assert.equal((await argsOf(win, 'hand_over_into') as { assistant: string }[])[0].assistant, 'gemini', 'sent where it showed');
    await win.page.mouse.move(0, 0);

    const second = win.page.locator('.pane-item').nth(1);
    await second.locator('.send-to > button').focus();
    await win.page.keyboard.press('Enter');
    assert.equal(await shownChoice(win, menu), 'ChatGPT', 'opened by a key');
    await win.page.keyboard.press('End');
    assert.equal(await shownChoice(win, menu), 'DeepSeek');
    await win.page.keyboard.press('Escape');
    await closeWindow(win);
  });

  test('after Copy, Save or a send from the keyboard, the keyboard stays on the row', async () => {
    const win = await open({ paused: true });
    await win.page.clock.runFor(100);
    await tab(win, 'Conversations');
    await win.page.clock.runFor(50);
    const title = 'Fix rounding in the invoice totals';
    const row = `row: ${title}`;
    await win.page.locator('.pane-item').first().locator('button:text-is("Copy")').focus();
    await win.page.keyboard.press('Enter');
    await win.page.clock.runFor(20);
    assert.equal(await text(win, '.pane-item-status'), 'Copied');
    assert.equal(await keyboardOn(win), row, 'Copy');
    await win.page.clock.runFor(1800);
    assert.equal(await win.page.locator('.pane-item-status').count(), 0);
    assert.equal(await keyboardOn(win), row, 'while the actions come back');
    // From the row, on to its own actions.
    await win.page.keyboard.press('Tab');
    assert.equal(await keyboardOn(win), `button: Copy: ${title}`);
    await win.page.keyboard.press('Tab');
    assert.equal(await keyboardOn(win), `button: Save: ${title}`);
    await win.page.keyboard.press('Enter');
    await win.page.clock.runFor(20);
    assert.equal(await text(win, '.pane-item-status'), 'Saved to Downloads');
    assert.equal(await keyboardOn(win), row, 'Save');
    await win.page.clock.runFor(1800);
    await win.page.keyboard.press('Tab');
    await win.page.keyboard.press('Tab');
    await win.page.keyboard.press('Tab');
    assert.equal(await keyboardOn(win), `button: Send to…: ${title}`);
    await win.page.keyboard.press('ArrowDown');
    await win.page.keyboard.press('Enter');
    await win.page.clock.runFor(20);
    assert.equal(await text(win, '.pane-item-status'), 'Sent, not submitted');
    assert.equal(await keyboardOn(win), row, 'a send');
    // A status that arrives while the keyboard is elsewhere leaves it there.
    await win.page.clock.runFor(1800);
    await win.answer('handover_text', { value: { text: 'x' }, delay: 100 });
    await win.page.locator('.pane-item').nth(1).locator('button:text-is("Copy")').focus();
    await win.page.keyboard.press('Enter');
    await win.page.focus('#tab-search');
    await win.page.clock.runFor(150);
    assert.equal(await win.page.locator('.pane-item').nth(1).locator('.pane-item-status').innerText(), 'Copied');
    assert.equal(await keyboardOn(win), 'tab: Search');
    await closeWindow(win);
  });

  test('one source has no filter row; a conversation without a session id has no actions', async () => {
    const [withId] = recorded<Record<string, unknown>[]>('recent_work');
    const win = await open({
      answers: {
        recent_work: { value: [withId, { ...withId, sessionId: '', title: 'Read off a window', endedAt: fixtureNow - 5 * hour }, { ...withId, endedAt: 0, title: 'Never ended' }] },
      },
    });
    await tab(win, 'Conversations');
    await until(async () => (await items(win)).length === 2, 'two rows, the one without an end dropped');
    assert.equal(await win.page.locator('.pane-filters').count(), 0);
    assert.deepEqual(await win.page.locator('.pane-item').nth(0).locator('button').allTextContents(), ['Copy', 'Save', 'Send to…']);
    assert.equal(await win.page.locator('.pane-item', { hasText: 'Read off a window' }).locator('button').count(), 0);
    await closeWindow(win);
  });

  test('two sources give the filter row; nothing read gives the empty text', async () => {
    const [cc, gpt] = recorded<Record<string, unknown>[]>('recent_work');
    const win = await open({ answers: { recent_work: { value: [cc, gpt] }, assistant_list: { reject: 'no shell' } } });
    await tab(win, 'Conversations');
    await until(() => win.page.locator('.pane-filters').count(), 'the filters');
    assert.deepEqual(await win.page.$$eval('.pane-filters button', (els) => els.map((el) => el.textContent)), ['All', 'Claude Code', 'ChatGPT']);
    assert.equal(await win.page.locator('.pane-item .send-to').count(), 0, 'no assistants, no Send to…');
    await win.answer('recent_work', { value: [] });
    await tab(win, 'Search');
    await tab(win, 'Conversations');
    await until(() => win.page.locator('.pane-empty').count(), 'the empty text');
    assert.equal(await text(win, '.pane-empty'), 'Nothing read yet. Open a conversation in any AI you use and it lands here.');
    assert.equal(await win.page.locator('.pane-eyebrow').count(), 0);
    await closeWindow(win, [/Unhandled rejection/]);
  });
});

describe('handovers', () => {
  test('days ago up to 29, the date from 30; each can be sent on', async () => {
    const made = (days: number, title: string) => ({
      sessionId: `s${days}`,
      madeAt: Math.floor((fixtureNow - days * 86_400_000) / 1000),
      title,
      source: days === 29 ? '' : 'chatgpt',
      project: 'ledger',
    });
    const win = await open({ answers: { recent_handovers: { value: [made(0, ''), made(1, 'b'), made(29, 'c'), made(30, 'd')] } } });
    await tab(win, 'Handovers');
    await until(async () => (await items(win)).length === 4, 'the rows');
    assert.deepEqual(await items(win), [
      { title: 'Untitled conversation', meta: 'ChatGPT · ledger', when: 'today' },
      { title: 'b', meta: 'ChatGPT · ledger', when: 'yesterday' },
      { title: 'c', meta: 'Claude Code · ledger', when: '29 days ago' },
      { title: 'd', meta: 'ChatGPT · ledger', when: '12/05/2025' },
    ]);
    await sendTo(win.page.locator('.pane-item').nth(2), 'Claude');
    await until(async () => (await win.invoked('hand_over_into')).length === 1, 'the send');
    assert.deepEqual(await argsOf(win, 'hand_over_into'), [
      { sessionId: 's29', source: 'claude-code', resumePoint: '', when: '29 days ago', project: 'ledger', assistant: 'claude-web' },
    ]);
    // Arrow keys on a focused chooser send nothing, however many.
    await win.page.locator('.pane-item').nth(1).locator('.send-to > button').focus();
    for (let i = 0; i < 4; i++) await win.page.keyboard.press('ArrowDown');
    assert.equal(await sent(win, 'hand_over_into'), 1);
    await win.page.keyboard.press('Escape');
    await sendTo(win.page.locator('.pane-item').nth(1), 'Grok');
    await until(async () => (await win.invoked('hand_over_into')).length === 2, 'the second send');
    assert.deepEqual((await argsOf(win, 'hand_over_into')).map((a) => (a as { sessionId: string; assistant: string })), [
      { sessionId: 's29', source: 'claude-code', resumePoint: '', when: '29 days ago', project: 'ledger', assistant: 'claude-web' },
      { sessionId: 's1', source: 'chatgpt', resumePoint: '', when: 'yesterday', project: 'ledger', assistant: 'grok' },
    ]);
    await closeWindow(win);
  });

  test('a row that carries no session is skipped; one without its time shows no date', async () => {
    const good = { sessionId: 's1', madeAt: Math.floor(fixtureNow / 1000), title: 'Kept', source: 'chatgpt', project: 'ledger' };
    const win = await open({
      answers: { recent_handovers: { value: [{}, good, { ...good, sessionId: '' }, { ...good, sessionId: 's2', madeAt: null, title: 'No time' }, null] } },
    });
    await tab(win, 'Handovers');
    await until(async () => (await items(win)).length === 2, 'the rows');
    assert.deepEqual(await items(win), [
      { title: 'Kept', meta: 'ChatGPT · ledger', when: 'today' },
      { title: 'No time', meta: 'ChatGPT · ledger', when: '' },
    ]);
    assert.equal(await win.page.locator('text=Untitled conversation').count(), 0);
    assert.equal(await win.page.locator('text=1970').count(), 0);
    await sendTo(win.page.locator('.pane-item').nth(1), 'Claude');
    await until(async () => (await win.invoked('hand_over_into')).length === 1, 'the send');
    assert.deepEqual(await argsOf(win, 'hand_over_into'), [
      { sessionId: 's2', source: 'chatgpt', resumePoint: '', when: '', project: 'ledger', assistant: 'claude-web' },
    ]);
    await closeWindow(win);
  });

  test('nothing handed over yet names the shortcut, or the dot without one', async () => {
    const win = await open({ answers: { recent_handovers: { value: [] } } });
    await tab(win, 'Handovers');
    await until(async () => (await win.page.locator('.pane-empty').count()) === 1 && (await text(win, '.pane-empty')).includes('Press'), 'the empty text');
    assert.equal(
      await text(win, '.pane-empty'),
      'Nothing handed over yet. Press Super+Shift+K, pick a conversation, press Enter. Each one is also written to your Downloads folder as a Markdown file, so nothing is lost to a misclick the way a clipboard is.',
    );
    await win.answer('picker_shortcut', { value: null });
    await tab(win, 'Search');
    await tab(win, 'Handovers');
    await until(async () => (await win.page.locator('.pane-empty').count()) === 1 && (await text(win, '.pane-empty')).includes('Click'), 'the dot');
    assert.match(await text(win, '.pane-empty'), /^Nothing handed over yet\. Click the dot at the top of the screen, pick a conversation/);
    await closeWindow(win);
  });
});
