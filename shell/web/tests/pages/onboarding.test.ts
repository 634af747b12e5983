// The welcome window's onboarding in Chromium against a fake application (and, for
// signing in, a fake sign-in service): the steps it reports, the deep link it takes or
// refuses, how it notices a first handover, and what it stores at the end.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { token, type FakeBackend } from '../support/fake_backend';
import { argsOf, closeWindow, openWindow, text, useBrowser, type Window, type WindowOptions } from '../support/pages';
import { recorded } from '../support/recorded';
import { until } from '../support/wait';

useBrowser();

const open = (options: WindowOptions = {}) => openWindow('/welcome', options);
const title = async (win: Window) => (await text(win, '.onboarding-title')).trim();
const signInButton = '.onboarding-actions button';
const onSources = async (win: Window) => /^(Vorn already found your AIs|Connect your AIs)$/.test(await title(win));
const steps = (win: Window) => argsOf(win, 'set_onboarding_step');
const commands = async (win: Window, names: string[]) =>
  (await win.log()).flatMap((e) => (e.kind === 'invoke' && names.includes(e.command) ? [e.command] : []));

// The account the fake service knows, and a second token it refuses.
const ana = token('ana');
const backend = (): FakeBackend => ({
  accounts: { [ana]: { refresh: 'refresh-ana', metadata: { full_name: '  Ana Lima ', name: 'ana.l' } } },
  calls: [],
});

async function toStep(win: Window, step: 'sources' | 'handover' | 'discover') {
  await win.page.click('.onboarding-actions >> text=Continue');
  await until(() => onSources(win), 'the sources step');
  if (step === 'sources') return;
  await win.page.click('text=Skip for now.');
  await until(() => win.page.locator('.onboarding-waiting').count(), 'the handover step');
  if (step === 'handover') return;
  await win.page.click('text=Skip for now');
  await until(async () => (await title(win)) === "You're set. The rest runs itself.", 'the last step');
}

describe('the steps', () => {
  test('each step is reported and counted, Back included; the end counts ready, then finishes', async () => {
    const win = await open();
    await until(async () => (await steps(win)).length === 1, 'the first report');
    assert.equal(await title(win), 'Your AIs, finally on the same');
    assert.equal(await win.page.getAttribute('.onboarding-title svg', 'aria-label'), 'page.');
    assert.equal(await win.page.locator('text=‹ Back').count(), 0, 'no Back on the first step');
    // Without a backend in the build, sign-in says so and the step goes on.
    assert.equal(await win.page.locator('button:has-text("Sign in")').count(), 0);
    assert.equal(await text(win, '.onboarding-note'), 'Accounts are not connected in this environment yet.');
    assert.match(await text(win, '.onboarding-facts'), /Your AIs write conversations to your computer; Vorn reads/);
    await toStep(win, 'sources');
    await win.page.click('text=‹ Back');
    await until(async () => (await steps(win)).length === 3, 'back to signin');
    await toStep(win, 'discover');
    await win.page.click('text=Start using Vorn');
    await until(async () => (await win.invoked('finish_onboarding')).length === 1, 'the finish');
    const ids = ['signin', 'sources', 'signin', 'sources', 'handover', 'discover'];
    assert.deepEqual(await steps(win), ids.map((step) => ({ step })));
    assert.deepEqual(await argsOf(win, 'count_setup_step'), ids.map((step) => ({ step })));
    assert.equal((await win.invoked('accessibility_granted')).length >= ids.length, true);
    assert.equal((await win.invoked('picker_shortcut')).length, 1);
    assert.equal((await win.invoked('tap_keys')).length, 1);
    assert.deepEqual(await commands(win, ['set_counting', 'count_ready', 'finish_onboarding']), [
      'set_counting',
      'count_ready',
      'finish_onboarding',
    ]);
    assert.deepEqual(await argsOf(win, 'set_counting'), [{ on: false }], 'unchecked means off');
    assert.equal((await win.invoked('count_ready'))[0].withArgs, false);
    assert.equal((await win.invoked('open_sign_in')).length, 0);
    await closeWindow(win);
  });
});

describe('signing in', () => {
  const signedInLink = (access: string, refresh: string) => `vorn://auth#access_token=${access}&refresh_token=${refresh}&expires_in=3600`;

  test('a deep link whose tokens are only in the second URL signs in with the second', async () => {
    const service = backend();
    const win = await open({ backend: service });
    await win.page.click(signInButton);
    assert.equal(await text(win, '.onboarding-actions button'), 'Waiting for the browser');
    assert.equal((await win.invoked('open_sign_in'))[0].withArgs, false);
    await win.emit('deep-link', ['vorn://auth#access_token=only-half', 'https://example.com/#access_token=x&refresh_token=y', signedInLink(ana, 'refresh-ana')]);
    await until(() => onSources(win), 'the sources step');
    // Both tokens go to the application's secret store; none stays in the page storage.
    assert.deepEqual(await argsOf(win, 'set_desktop_session'), [{ accessToken: ana, refreshToken: 'refresh-ana' }, { accessToken: ana }]);
    assert.equal(await win.page.evaluate(() => localStorage.getItem('vorn.name')), 'Ana');
    assert.deepEqual(await win.page.evaluate(() => Object.keys(localStorage)), ['vorn.name']);
    assert.deepEqual(service.calls, [`GET /auth/v1/user Bearer ${ana}`]);
    await closeWindow(win);
  });

  test('a link the service refuses is skipped for the next one; a link without tokens still moves on, unsigned', async () => {
    const service = backend();
    const win = await open({ backend: service });
    await win.page.click(signInButton);
    await win.emit('deep-link', [signedInLink(token('mallory'), 'refresh-mallory'), 'vorn://auth#error=access_denied']);
    await until(() => onSources(win), 'the sources step');
    assert.deepEqual(await win.invoked('set_desktop_session'), []);
    assert.equal(await win.page.evaluate(() => localStorage.getItem('vorn.name')), null);
    await closeWindow(win, [/status of 40[01]/]);
  });

  test('a link this window did not ask for is refused, and the step stays', async () => {
    const service = backend();
    const win = await open({ backend: service });
    await until(async () => (await steps(win)).length === 1, 'the first report');
    await win.emit('deep-link', [signedInLink(ana, 'refresh-ana')]);
    await win.emit('deep-link', ['vorn://other#access_token=a&refresh_token=b']);
    await win.page.waitForTimeout(300);
    assert.equal(await title(win), 'Your AIs, finally on the same');
    assert.deepEqual(await win.invoked('set_desktop_session'), []);
    assert.deepEqual(service.calls, [], 'nothing was asked of the service');
    // Once the window asks, the link that comes back is taken.
    await win.page.click(signInButton);
    await win.emit('deep-link', [signedInLink(ana, 'refresh-ana')]);
    await until(async () => (await win.invoked('set_desktop_session')).length > 0, 'the session');
    await closeWindow(win);
  });

  test('a reason the command answers with is not shown; a browser that cannot be opened shows why', async () => {
    const win = await open({
      backend: backend(),
      answers: { open_sign_in: { value: 'No web address is configured for this build, so sign-in cannot open.' } },
    });
    await win.page.click(signInButton);
    await win.page.waitForTimeout(200);
    assert.equal(await win.page.locator('.onboarding-error').count(), 0);
    assert.equal(await text(win, signInButton), 'Waiting for the browser');
    for (const [reason, shown] of [
      ['No browser could be started.', 'No browser could be started.'],
      ['', 'Could not open sign-in.'],
    ]) {
      await win.answer('open_sign_in', { reject: reason });
      await win.page.click(signInButton);
      await until(async () => (await win.page.locator('.onboarding-error').count()) === 1 && (await text(win, '.onboarding-error')) === shown, shown);
      assert.equal(await text(win, signInButton), 'Sign in', 'the button comes back');
    }
    await closeWindow(win);
  });
});

describe('the sources step', () => {
  test('counts what was found, asks for the permission, and connects MCP clients', async () => {
    const win = await open({ answers: { connect_mcp: { value: null } } });
    await toStep(win, 'sources');
    await until(() => win.page.locator('.onboarding-found').count(), 'the count');
    assert.equal(await title(win), 'Vorn already found your AIs');
    assert.equal(
      await text(win, '.onboarding-found'),
      '12 conversations already found on your computer. Claude Code, Cursor and Codex need no setup at all.',
    );
    assert.deepEqual((await win.invoked('recent_work')).map((e) => e.args), [{ limit: 50 }]);
    assert.equal(await text(win, '.vorn-access h3'), 'Let Vorn read your AIs');
    assert.equal(
      await text(win, '.onboarding-actions .vorn-link'),
      'Skip for now. ChatGPT, Gemini, Claude, Grok, DeepSeek will not be read',
    );
    // A client whose file could not be written keeps its button.
    await win.page.click('text=Connect Cursor');
    await until(async () => (await win.invoked('connect_mcp')).length === 1, 'the connect');
    await until(async () => !(await win.page.isDisabled('text=Connect Cursor')), 'the button back');
    assert.equal(await win.page.locator('text=and it will have Vorn').count(), 0);
    await win.answer('connect_mcp', { value: '/home/ana/.claude.json' });
    await win.page.click('text=Connect Claude Code');
    await until(() => win.page.locator('text=Claude Code connected').count(), 'connected');
    assert.equal(await win.page.isDisabled('text=Claude Code connected'), true);
    assert.equal(
      await text(win, '.onboarding-mcp .onboarding-note'),
      'Restart Claude Code and it will have Vorn. Nothing is sent anywhere: it reads the same index on your computer that the picker does.',
    );
    assert.deepEqual(await argsOf(win, 'connect_mcp'), [{ client: 'cursor' }, { client: 'claude-code' }]);
    assert.equal(await text(win, '.onboarding-fine'), 'You can change this later under Connections.', 'where the switches are');
    // The permission arrives: the card turns green and the step offers Continue.
    await win.answer('accessibility_granted', { value: true });
    await until(async () => (await text(win, '.vorn-access h3')) === 'Reading your AIs', 'the card turning green');
    assert.equal(await win.page.locator('.onboarding-actions >> text=Continue').count(), 1);
    await closeWindow(win);
  });

  test('a row of the recent work that is not a record is skipped', async () => {
    const rows = recorded<unknown[]>('recent_work');
    const win = await open({ answers: { recent_work: { value: [null, ...rows, 42] }, index_stats: { value: [0, 0] } } });
    await toStep(win, 'sources');
    await until(() => win.page.locator('.onboarding-found').count(), 'the count');
    assert.equal(await title(win), 'Vorn already found your AIs');
    assert.match(await text(win, '.onboarding-found'), new RegExp(`^${rows.length} conversations already found`));
    assert.equal(await win.page.locator('text=Vorn hit an error').count(), 0);
    await closeWindow(win);
  });

  test('with nothing found it asks to connect', async () => {
    const win = await open({ answers: { recent_work: { value: [] }, index_stats: { value: [0, 0] }, mcp_clients: { value: [] } } });
    await toStep(win, 'sources');
    await until(async () => (await title(win)) === 'Connect your AIs', 'the title');
    await win.page.waitForTimeout(200);
    assert.equal(await win.page.locator('.onboarding-found').count(), 0);
    assert.equal(await win.page.locator('.onboarding-mcp').count(), 0, 'no MCP section without clients');
    await closeWindow(win);
  });
});

describe('the handover step', () => {
  test('a grab is noticed at once; a handover by the growing list; either moves on 2400 ms later', async () => {
    const win = await open({ paused: true });
    await toStep(win, 'handover');
    await win.page.clock.runFor(100);
    assert.equal(await title(win), 'Press Super+Shift+K');
    assert.deepEqual(await win.page.$$eval('.onboarding-copy > .vorn-keys kbd', (els) => els.map((el) => el.textContent)), ['Super', 'Shift', 'K']);
    const polls = (await win.invoked('recent_handovers')).length;
    assert.equal(polls, 1, 'asked at once: the baseline');
    await win.page.clock.runFor(1500);
    assert.equal((await win.invoked('recent_handovers')).length, 2, 'and every 1500 ms');
    assert.equal(await win.page.locator('.onboarding-success').count(), 0, 'the same length is nothing new');
    const grown = [{ sessionId: 'new', madeAt: 1749635000, title: 'New', source: 'chatgpt', project: '' }, ...recorded<unknown[]>('recent_handovers')];
    await win.answer('recent_handovers', { value: grown });
    // Found by the next poll, at most 1500 ms later.
    for (let waited = 0; (await win.page.locator('.onboarding-success').count()) === 0; waited += 20) {
      assert.ok(waited <= 1520, 'found by the next poll');
      await win.page.clock.runFor(20);
    }
    assert.equal(
      await text(win, '.onboarding-success div'),
      'That’s it. It is on your clipboard and in your Downloads folder. Open any AI and press Ctrl+V.',
    );
    const reported = (await steps(win)).length;
    await win.emit('vorn:grabbed', 'later');
    await win.page.clock.runFor(10);
    assert.match(await text(win, '.onboarding-success div'), /in your Downloads folder/, 'the first detection stays');
    await win.page.clock.runFor(2340);
    assert.equal((await steps(win)).length, reported, 'not before 2400 ms');
    await win.page.clock.runFor(100);
    assert.deepEqual((await steps(win)).at(-1), { step: 'discover' });
    await closeWindow(win);
  });

  test('with the permission: the double tap, and a grab noticed from the event', async () => {
    const win = await open({ answers: { accessibility_granted: { value: true } } });
    await toStep(win, 'sources');
    await win.page.click('.onboarding-actions >> text=Continue');
    await until(async () => (await title(win)) === 'Double-tap right Super', 'the handover step');
    await win.page.click('text=Or press Super+Shift+K and pick one');
    await until(async () => (await win.invoked('open_picker')).length === 1, 'the picker');
    // A grab moves the step on by itself 2400 ms later: with the clock stopped, only the
    // click on Continue moves it here, however long a busy machine takes between the steps.
    await win.page.clock.pauseAt((await win.page.evaluate(() => Date.now())) + 5_000);
    await win.emit('vorn:grabbed', 'Fix rounding in the invoice totals');
    await until(() => win.page.locator('.onboarding-success').count(), 'the detection');
    assert.equal(
      await text(win, '.onboarding-success div'),
      'That’s it. Now open a new chat in any AI. The conversation lands there by itself, not sent. Or press Ctrl+V anywhere.',
    );
    await win.page.click('.onboarding-success >> text=Continue');
    await until(async () => (await title(win)) === "You're set. The rest runs itself.", 'the last step');
    assert.equal(await text(win, '.onboarding-ready li'), 'Every new chat starts with your project, unsent.\nautomatic');
    await closeWindow(win);
  });
});

describe('the last step', () => {
  const stored = (win: Window) => win.page.evaluate(() => localStorage.getItem('vorn.discovery'));

  test('the answer is stored only when one is chosen, one at most; counting follows the box', async () => {
    const cleared = await open();
    await toStep(cleared, 'discover');
    await cleared.page.click('text=Reddit');
    assert.equal(await cleared.page.getAttribute('text=Reddit', 'aria-pressed'), 'true');
    await cleared.page.click('text=Reddit');
    await cleared.page.check('.onboarding-counting input');
    await cleared.page.click('text=Start using Vorn');
    await until(async () => (await cleared.invoked('finish_onboarding')).length === 1, 'the finish');
    assert.equal(await stored(cleared), null, 'chosen, then cleared: nothing');
    assert.deepEqual(await argsOf(cleared, 'set_counting'), [{ on: true }]);
    await closeWindow(cleared);

    const chosen = await open();
    await toStep(chosen, 'discover');
    await chosen.page.click('text=Hacker News');
    await chosen.page.click('text=A friend told me');
    assert.deepEqual(await chosen.page.$$eval('[aria-pressed=true]', (els) => els.map((el) => el.textContent)), ['A friend told me']);
    await chosen.page.check('.onboarding-counting input');
    await chosen.page.uncheck('.onboarding-counting input');
    await chosen.page.click('text=Start using Vorn');
    await until(async () => (await chosen.invoked('finish_onboarding')).length === 1, 'the finish');
    assert.equal(await stored(chosen), 'friend');
    assert.deepEqual(await argsOf(chosen, 'set_counting'), [{ on: false }]);
    await closeWindow(chosen);
  });

  test('"Start using Vorn" acts once, however often it is pressed', async () => {
    const win = await open();
    await toStep(win, 'discover');
    const start = win.page.locator('button:text-is("Start using Vorn")');
    await start.dblclick();
    await until(async () => (await win.invoked('finish_onboarding')).length === 1, 'the finish');
    assert.equal(await start.isDisabled(), true);
    await start.click({ force: true });
    await start.press('Enter');
    await win.page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    assert.deepEqual(await commands(win, ['set_counting', 'count_ready', 'finish_onboarding']), [
      'set_counting',
      'count_ready',
      'finish_onboarding',
    ]);
    await closeWindow(win);
  });
});
