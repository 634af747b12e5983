// The intro in Chromium on a stopped clock: when it tells the application it started
// and ended, and how.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { argsOf, closeWindow, openWindow, sentAfter, text, useBrowser, type Window } from '../support/pages';

useBrowser();

const open = (options = {}) => openWindow('/intro', { paused: true, ...options });
const finishes = (win: Window) => argsOf(win, 'finish_intro');

describe('intro', () => {
  test('starts with its first frame, plays for 5800 ms, then ends unskipped, once', async () => {
    const win = await open();
    // (The page has drawn, and its clock ran 50 ms: past two frames.)
    assert.equal((await win.invoked('start_intro')).length, 1);
    assert.equal(await win.page.locator('.intro-playing').count(), 1);
    assert.equal(await win.page.getAttribute('[role=dialog]', 'aria-label'), 'Welcome to Vorn');
    assert.equal(await text(win, '.intro-line-one'), 'One memory for every AI you use.');
    assert.equal(await text(win, '.intro-line-two'), 'Tell one AI. The rest already know.');
    // The leave starts at 5350 ms: jump to just before it.
    await win.page.clock.fastForward(5300);
    assert.equal(await win.page.locator('.intro-leaving').count(), 0, 'not leaving before 5350 ms');
    await sentAfter(win, 'finish_intro', 400, 150);
    assert.equal(await win.page.locator('.intro-leaving').count(), 1);
    assert.deepEqual(await finishes(win), [{ skipped: false }]);
    await win.page.clock.fastForward(1000);
    assert.equal((await finishes(win)).length, 1);
    await closeWindow(win);
  });

  test('a key ends it as skipped 450 ms after the press, once, even when the timer falls in between', async () => {
    // Pressed at 5000 ms, the 5350 ms timer falls inside the leave.
    for (const [key, at] of [['Escape', 5000], ['Enter', 100], ['Space', 100]] as const) {
      const win = await open();
      await win.page.clock.fastForward(at);
      await win.page.keyboard.press(key);
      assert.equal(await win.page.locator('.intro-leaving').count(), 1, key);
      await sentAfter(win, 'finish_intro', 440, 20);
      await win.page.clock.fastForward(1000);
      assert.deepEqual(await finishes(win), [{ skipped: true }], key);
      await closeWindow(win);
    }
  });

  test('a press anywhere, or Skip, ends it as skipped', async () => {
    const win = await open();
    await win.page.clock.fastForward(1000);
    await win.page.mouse.click(100, 100);
    await sentAfter(win, 'finish_intro', 440, 20);
    assert.deepEqual(await finishes(win), [{ skipped: true }]);
    await closeWindow(win);

    const skip = await open();
    await skip.page.clock.fastForward(900);
    await skip.page.click('text=Skip');
    await sentAfter(skip, 'finish_intro', 440, 20);
    assert.deepEqual(await finishes(skip), [{ skipped: true }]);
    await closeWindow(skip);
  });

  test('nothing moves, and nothing is started, before its first frame', async () => {
    // The clock stands still right after the page drew: no animation frame yet.
    const win = await openWindow('/intro', { paused: true, settle: false });
    assert.equal((await win.invoked('start_intro')).length, 0);
    assert.equal(await win.page.locator('.intro-playing').count(), 0);
    assert.equal(await win.page.$eval('.intro-scrim', (el) => getComputedStyle(el).animationPlayState), 'paused');
    await win.page.clock.runFor(50);
    assert.equal((await win.invoked('start_intro')).length, 1);
    assert.equal(await win.page.$eval('.intro-scrim', (el) => getComputedStyle(el).animationPlayState), 'running');
    await closeWindow(win);
  });

  test('with reduced motion it plays for 3200 ms, with everything shown at once', async () => {
    const win = await open({ reducedMotion: 'reduce' });
    assert.equal(await win.page.$eval('.intro-line-two', (el) => getComputedStyle(el).opacity), '1');
    // The leave starts at 2750 ms: jump to just before it.
    await win.page.clock.fastForward(2700);
    await sentAfter(win, 'finish_intro', 400, 150);
    assert.deepEqual(await finishes(win), [{ skipped: false }]);
    await closeWindow(win);
  });
});
