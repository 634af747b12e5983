// Every control of the pages has a name for assistive technology: read from the
// accessibility tree Chromium builds, on every step and every tab with realistic data.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { closeWindow, keyboardOn, openWindow, settled, sharedNames, tab, unnamedControls, useBrowser, type Window } from '../support/pages';
import { until } from '../support/wait';

useBrowser();

describe('every control has a name', () => {
  test('the intro and the sign-in page', async () => {
    const intro = await openWindow('/intro');
    assert.deepEqual(await unnamedControls(intro), []);
    // The check sees a control without a name.
    await intro.page.evaluate(() => document.body.append(Object.assign(document.createElement('button'), { className: 'x' })));
    assert.deepEqual(await unnamedControls(intro), ['button #2']);
    await closeWindow(intro);
    const signin = await openWindow('/desktop-signin', { shell: { absent: true } });
    await until(() => signin.page.locator('.signin-card').count(), 'the card');
    assert.deepEqual(await unnamedControls(signin), []);
    await signin.page.click('text=Email me a link');
    await closeWindow(signin);
  });

  test('each onboarding step', async () => {
    const win = await openWindow('/welcome');
    const check = async (step: string) => assert.deepEqual(await unnamedControls(win), [], step);
    await until(() => win.page.locator('.onboarding-title').count(), 'the first step');
    await check('signin');
    await win.page.click('.onboarding-actions >> text=Continue');
    await until(() => win.page.locator('.onboarding-mcp').count(), 'the sources step');
    await win.page.click('text=Turn it on');
    await check('sources');
    await win.page.click('text=Skip for now.');
    await until(() => win.page.locator('.onboarding-waiting').count(), 'the handover step');
    await check('handover');
    await win.page.click('text=Skip for now');
    await until(() => win.page.locator('.onboarding-discovery').count(), 'the last step');
    await check('discover');
    await closeWindow(win);
  });

  test('every Home tab', async () => {
    for (const variants of [[], ['team_settings.with_folder', 'team_code.with_folder', 'team_handovers.with_folder']]) {
      const win = await openWindow('/home', { variants });
      const labels = await win.page.$$eval('[role=tab]', (els) => els.map((el) => el.textContent ?? ''));
      for (const label of variants.length > 0 ? ['Your team'] : labels) {
        await win.page.click(`[role=tab]:text-is("${label}")`);
        await until(async () => (await win.page.locator('.pane-title').textContent()) !== null && (await win.page.locator('.pane-empty:text-is("Reading your conversations…"), .pane-empty:text-is("Checking…")').count()) === 0, label);
        await win.page.waitForTimeout(50);
        assert.deepEqual(await unnamedControls(win), [], label);
        assert.deepEqual(await sharedNames(win), [], `${label}: each control says what it acts on`);
      }
      await closeWindow(win);
    }
  });
});

// The keyboard never leaves a page with nothing focused (WebKitGTK, where it goes to
// the window, is tested in shell/tests/front_end_xtest.cc): Tab past the last
// control goes round to the first, Shift+Tab before the first to the last; and each
// step of the welcome gives it to the new step's heading, to be read out.
describe('the keyboard stays in the page', () => {
  const round = async (win: Window, where: string) => {
    const stops = await win.page.$$eval('button, input, a[href], [tabindex]', (els) =>
      els.filter((el) => (el as HTMLElement).tabIndex >= 0 && !(el as HTMLButtonElement).disabled).length,
    );
    for (let i = 0; i <= stops; i++) {
      await win.page.keyboard.press('Tab');
      assert.notEqual(await keyboardOn(win), 'the page', `${where}: Tab ${i + 1} of ${stops + 1}`);
    }
    await win.page.keyboard.press('Shift+Tab');
    assert.notEqual(await keyboardOn(win), 'the page', `${where}: Shift+Tab`);
  };

  test('Search and the welcome steps, and each step takes the keyboard at its heading', async () => {
    const home = await openWindow('/home');
    await tab(home, 'Search');
    // The field takes the keyboard in an effect after the tab is drawn selected.
    await until(async () => (await keyboardOn(home)) === 'input: Search', 'the field takes the keyboard');
    await home.page.keyboard.press('Tab');
    assert.equal(await keyboardOn(home), 'button: Switch to dark', 'round to the first control');
    await home.page.keyboard.press('Shift+Tab');
    assert.equal(await keyboardOn(home), 'input: Search');
    await closeWindow(home);

    const win = await openWindow('/welcome');
    await until(() => win.page.locator('.onboarding-title').count(), 'the first step');
    await round(win, 'signin');
    for (const on of ['Continue', 'Skip for now.', 'Skip for now']) {
      await win.page.locator(`button:has-text("${on}")`).first().focus();
      const before = await win.page.locator('.onboarding-title').textContent();
      await win.page.keyboard.press('Enter');
      await until(async () => (await win.page.locator('.onboarding-title').textContent()) !== before, on);
      await settled(win);
      const heading = (await win.page.locator('.onboarding-title').textContent()) ?? '';
      assert.equal(await keyboardOn(win), `h1: ${heading}`, on);
      await round(win, heading);
    }
    await closeWindow(win);
  });
});
