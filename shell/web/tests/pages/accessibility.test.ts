// Every control of the pages has a name for assistive technology: read from the
// accessibility tree Chromium builds, on every step and every tab with realistic data.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { closeWindow, openWindow, sharedNames, unnamedControls, useBrowser } from '../support/pages';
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
