// The sign-in page of the person's browser in Chromium: without a backend it says
// accounts are not connected; with the fake service it mails a link, and a session
// that comes back (from a provider here) is handed to the application by deep link.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { token, type FakeBackend } from '../support/fake_backend';
import { closeWindow, openWindow, text, useBrowser, type Window } from '../support/pages';
import { until } from '../support/wait';

useBrowser();

const ana = token('ana');
const service = (mailFails?: string): FakeBackend => ({
  accounts: { [ana]: { refresh: 'refresh-ana', metadata: { full_name: 'Ana Lima' } } },
  calls: [],
  mailFails,
});
const open = (backend?: FakeBackend) => openWindow('/desktop-signin', { backend, shell: { absent: true } });

// Navigations the page asks for, seen by the browser before any scheme handler.
async function navigations(win: Window): Promise<string[]> {
  const seen: string[] = [];
  const cdp = await win.context.newCDPSession(win.page);
  cdp.on('Page.frameRequestedNavigation', (event: { url: string }) => seen.push(event.url));
  await cdp.send('Page.enable');
  return seen;
}

describe('the sign-in page', () => {
  test('without a backend in the build every attempt says accounts are not connected', async () => {
    const win = await open();
    await until(() => win.page.locator('.signin-card').count(), 'the card');
    assert.equal(await text(win, '.signin-card h1'), 'Continue to Vorn');
    assert.equal(await text(win, '.signin-note'), 'Signing in is not available here.');
    assert.deepEqual(await win.page.$$eval('.signin-providers button', (els) => els.map((el) => el.textContent)), [
      'Continue with Google',
      'Continue with Apple',
      'Continue with GitHub',
    ]);
    await win.page.click('text=Continue with GitHub');
    assert.equal(await text(win, '.signin-error'), 'Accounts are not connected in this environment yet.');
    assert.equal(await win.page.getAttribute('input[type=email]', 'aria-label'), 'Email address');
    assert.equal(await win.page.getAttribute('input[type=email]', 'required'), '');
    await closeWindow(win);
  });

  test('a mailed link: sending, where it went, another address; the service’s error is shown', async () => {
    const backend = service('For security purposes, you can only request this after 32 seconds.');
    const win = await open(backend);
    await win.page.fill('input[type=email]', 'ana@example.com');
    await win.page.click('text=Email me a link');
    await until(() => win.page.locator('.signin-error').count(), 'the error');
    assert.equal(await text(win, '.signin-error'), 'For security purposes, you can only request this after 32 seconds.');
    backend.mailFails = undefined;
    await win.page.click('text=Email me a link');
    await until(async () => (await text(win, '.signin-card h1')) === 'Check your email', 'sent');
    assert.equal(
      await text(win, '.signin-lead'),
      'We sent a link to ana@example.com. Open it in this browser and the app will pick it up by itself.',
    );
    assert.deepEqual(backend.calls, ['POST /auth/v1/otp', 'POST /auth/v1/otp']);
    await win.page.click('text=Use a different address');
    assert.equal(await text(win, '.signin-card h1'), 'Continue to Vorn');
    await closeWindow(win, [/status of 429/]);
  });

  test('back from a provider with a session, the page hands it to the application, once', async () => {
    const backend = service();
    const win = await open(backend);
    const seen = await navigations(win);
    await win.page.click('text=Continue with Google');
    await until(async () => (await win.page.locator('.signin-card h1').count()) === 1 && (await text(win, '.signin-card h1')) === 'Signed in', 'signed in');
    assert.equal(await text(win, '.signin-lead'), 'Returning you to the app. You can close this tab.');
    await until(() => seen.some((url) => url.startsWith('vorn://')), 'the deep link');
    const links = seen.filter((url) => url.startsWith('vorn://'));
    assert.deepEqual(links, [`vorn://auth#access_token=${ana}&refresh_token=refresh-ana`]);
    assert.ok(seen.some((url) => url.startsWith('http://vorn.test/auth/v1/authorize?provider=google&redirect_to=http%3A%2F%2Fvorn.test%2Fdesktop-signin')));
    assert.equal(new URL(win.page.url()).hash, '', 'the tokens left the address');
    assert.deepEqual(backend.calls.slice(1), [`GET /auth/v1/user Bearer ${ana}`]);
    await closeWindow(win, [/vorn:\/\/auth/]);
  });
});
