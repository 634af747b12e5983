// The smallest Home and welcome windows under a large text scale, in Chromium. The
// desktop's text scale reaches the application's web engine (WebKitGTK) as a page
// zoom: at 200 % each CSS pixel is two of the screen's, so the 940 × 620 home window
// is 470 × 310 CSS pixels. Here the same window is given that size in CSS pixels, at
// two device pixels each. Nothing may scroll sideways, and "‹ Back" stays on screen.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { expandedSize } from '../support/browser';
import { closeWindow, openWindow, settled, useBrowser, type Window } from '../support/pages';
import { done, open as openPill } from '../support/pill';
import { until } from '../support/wait';

useBrowser();

// The windows' smallest sizes (the application's), and the text scales tried.
const home = { width: 940, height: 620 };
const welcome = { width: 880, height: 600 };
const scales = [1.25, 2];
const at = (size: { width: number; height: number }, scale: number) => ({
  width: Math.floor(size.width / scale),
  height: Math.floor(size.height / scale),
  scale,
});

// Every box that scrolls sideways (the document, the sidebar, the pane), by class.
const sideways = (win: Window) =>
  win.page.evaluate(() =>
    [document.documentElement, ...document.querySelectorAll<HTMLElement>('.home-sidebar, .home-tabs, .home-main, .onboarding')]
      .filter((el) => el.scrollWidth > el.clientWidth + 0.5)
      .map((el) => `${el.className || el.tagName} ${el.scrollWidth} > ${el.clientWidth}`),
  );

// The rows of the picker wholly inside the list's visible box, by title.
const rowsInView = (win: Window) =>
  win.page.evaluate(() => {
    const list = document.querySelector('.pill-list')?.getBoundingClientRect();
    if (!list) return [];
    return [...document.querySelectorAll('.pill-row')]
      .filter((row) => {
        const r = row.getBoundingClientRect();
        return r.height > 0 && r.top >= list.top - 0.5 && r.bottom <= list.bottom + 0.5 && r.bottom <= innerHeight;
      })
      .map((row) => row.querySelector('.pill-row-title')?.textContent ?? '');
  });

// The tabs of Home's sidebar a person cannot see whole, by label: a tab counts as
// seen when the page shows it at its top and bottom edges (not cut by the sidebar's
// end, not under Settings), or when the tabs scroll with a scrollbar drawn (taking
// room, not one shown only under the pointer) and the keyboard's focus brings it
// whole into view. Chromium here hides every scrollbar: with `scrollbarShown`
// false a part that scrolls counts without one (the application's engine draws it).
const tabsNotShown = (win: Window, scrollbarShown = true) =>
  win.page.evaluate((scrollbarShown) => {
    const tabs = document.querySelector<HTMLElement>('.home-tabs')!;
    const whole = (tab: HTMLElement) => {
      const r = tab.getBoundingClientRect();
      const x = r.left + r.width / 2;
      return r.height > 0 && [r.top + 1, r.bottom - 1].every((y) => tab.contains(document.elementFromPoint(x, y)));
    };
    const scrollbar = tabs.scrollHeight > tabs.clientHeight + 0.5 && (!scrollbarShown || tabs.offsetWidth - tabs.clientWidth >= 4);
    const top = tabs.scrollTop;
    const was = document.activeElement as HTMLElement | null;
    const hidden = [...document.querySelectorAll<HTMLElement>('[role=tab]')]
      .filter((tab) => {
        if (whole(tab)) return false;
        if (!scrollbar) return true;
        tab.focus();
        return !whole(tab);
      })
      .map((tab) => tab.textContent);
    was?.focus();
    tabs.scrollTop = top;
    return hidden;
  }, scrollbarShown);

describe('the picker under a text scale', () => {
  // The pill window is 560 x 380 at every scale; the page sees it zoomed.
  for (const scale of [1.5, 2]) {
    test(`opens as the application says at ${scale * 100} %, its rows in view and its footer whole`, async () => {
      const pill = await openPill({ ...at(expandedSize, scale) });
      await until(() => pill.page.locator('.pill-collapsed').count(), 'the collapsed face');
      await pill.emit('vorn:expanded', true);
      await until(async () => (await rowsInView(pill)).length >= 2, 'two rows in view');
      // The footer says what Enter does, not cut to its first letters.
      const state = await pill.page.$eval('.pill-state', (el) => ({ cut: el.scrollWidth > el.clientWidth + 0.5, text: el.textContent }));
      assert.deepEqual(state, { cut: false, text: '↵ copy what you are working on' });
      assert.deepEqual(await sideways(pill), []);
      await pill.emit('vorn:expanded', false);
      await until(() => pill.page.locator('.pill-collapsed').count(), 'the dot again');
      await done(pill);
    });
  }

  test('the form the application said holds whatever the width', async () => {
    // A wide window the application made the dot, and a narrow one it made the picker.
    const pill = await openPill({ ...expandedSize });
    await until(() => pill.page.locator('.pill-picker').count(), 'the picker, by its width');
    await pill.emit('vorn:expanded', false);
    await until(() => pill.page.locator('.pill-collapsed').count(), 'the dot, as said');
    await pill.emit('vorn:expanded', 'yes');
    await settled(pill);
    assert.equal(await pill.page.locator('.pill-collapsed').count(), 1, 'a payload that is no boolean says nothing');
    await done(pill);
  });
});

describe('at a large text scale', () => {
  // The smallest window, and the first size of it on a 1280 x 720 screen, which has
  // room for it less its panel (on a larger screen it is taller, with more room).
  const homes = [home, { width: 1180, height: 690 }];
  test('every tab of the sidebar is shown whole at 100, 125, 150, 175 and 200 %', async () => {
    for (const size of homes) {
      const win = await openWindow('/home', at(size, 1));
      await until(() => win.page.locator('[role=tab]:text-is("Your team")').count(), 'the tabs');
      // The layout is of CSS pixels alone: the window's size in them at each scale.
      for (const scale of [1, 1.25, 1.5, 1.75, 2]) {
        const { width, height } = at(size, scale);
        await win.page.setViewportSize({ width, height });
        await settled(win);
        const where = `${size.width} x ${size.height} at ${scale * 100} %`;
        assert.deepEqual(await tabsNotShown(win), [], where);
        // Tabs drawn smaller, not their words: each keeps the room of its text.
        const tight = await win.page.$$eval('[role=tab]', (els) =>
          els.filter((el) => el.scrollHeight > el.clientHeight + 0.5).map((el) => el.textContent),
        );
        assert.deepEqual(tight, [], `text cut, ${where}`);
      }
      await closeWindow(win);
    }
  });

  test('tabs with less room than that scroll, each reachable, Settings kept at the bottom', async () => {
    const win = await openWindow('/home', at(home, 2.5));
    await until(() => win.page.locator('[role=tab]:text-is("Your team")').count(), 'the tabs');
    await settled(win);
    assert.equal(await win.page.$eval('.home-tabs', (el) => el.scrollHeight > el.clientHeight), true);
    assert.deepEqual(await tabsNotShown(win, false), []);
    // Settings is whole wherever the tabs are scrolled to.
    for (const to of [0, 10_000]) {
      await win.page.$eval('.home-tabs', (el, top) => (el.scrollTop = top), to);
      const settings = await win.page.$eval('#tab-settings', (tab) => {
        const r = tab.getBoundingClientRect();
        return [r.top + 1, r.bottom - 1].every((y) => tab.contains(document.elementFromPoint(r.left + r.width / 2, y)));
      });
      assert.equal(settings, true, `scrolled to ${to}`);
    }
    // The arrows go through them, each shown as it is chosen.
    await win.page.focus('#tab-overview');
    for (let i = 0; i < 10; i++) await win.page.keyboard.press('ArrowDown');
    await settled(win);
    assert.equal(await win.page.evaluate(() => document.activeElement?.textContent), 'Settings');
    await win.page.keyboard.press('ArrowUp');
    await settled(win);
    const chosen = await win.page.evaluate(() => {
      const tab = document.activeElement as HTMLElement;
      const r = tab.getBoundingClientRect();
      return [tab.textContent, [r.top + 1, r.bottom - 1].every((y) => tab.contains(document.elementFromPoint(r.left + r.width / 2, y)))];
    });
    assert.deepEqual(chosen, ['Your team', true]);
    await closeWindow(win);
  });

  for (const scale of scales) {
    test(`the smallest Home scrolls no tab sideways at ${scale * 100} %`, async () => {
      for (const variants of [[], ['team_settings.with_folder', 'team_code.with_folder', 'team_handovers.with_folder']]) {
        const win = await openWindow('/home', { ...at(home, scale), variants });
        const labels = await win.page.$$eval('[role=tab]', (els) => els.map((el) => el.textContent ?? ''));
        for (const label of variants.length > 0 ? ['Your team'] : labels) {
          await win.page.click(`[role=tab]:text-is("${label}")`);
          await until(
            async () =>
              (await win.page.locator('.pane-empty:text-is("Reading your conversations…"), .pane-empty:text-is("Checking…")').count()) === 0 &&
              (await win.page.locator('.pane-title').count()) > 0,
            label,
          );
          await settled(win);
          assert.deepEqual(await sideways(win), [], label);
        }
        // A conversation's row with its "Send to…" menu open.
        if (variants.length === 0) {
          await win.page.click('[role=tab]:text-is("Conversations")');
          await until(() => win.page.locator('.pane-item .send-to').count(), 'the choosers');
          await win.page.locator('.pane-item .send-to > button').first().click();
          const menu = await win.page.locator('.send-to-menu').boundingBox();
          const viewport = win.page.viewportSize()!;
          assert.ok(menu && menu.x >= 0 && menu.x + menu.width <= viewport.width, JSON.stringify(menu));
          assert.deepEqual(await sideways(win), [], 'the menu open');
          await win.page.keyboard.press('Escape');
          // Each title keeps the room of a dozen characters or more: the buttons go
          // under it rather than cutting it to its first letter.
          const widths = await win.page.$$eval('.pane-item-title', (els) =>
            els.map((el) => el.getBoundingClientRect().width / parseFloat(getComputedStyle(el).fontSize)),
          );
          assert.ok(widths.length > 0 && widths.every((em) => em >= 11), `title widths in em: ${widths.map((w) => w.toFixed(1))}`);
        }
        await closeWindow(win);
      }
    });

    test(`the smallest welcome window scrolls no step sideways at ${scale * 100} %, with "‹ Back" on screen`, async () => {
      const win = await openWindow('/welcome', at(welcome, scale));
      const back = async (step: string) => {
        const box = await win.page.locator('text=‹ Back').boundingBox();
        const viewport = win.page.viewportSize()!;
        assert.ok(box && box.x >= 0 && box.x + box.width <= viewport.width, `${step}: ${JSON.stringify(box)}`);
      };
      await until(() => win.page.locator('.onboarding-title').count(), 'the first step');
      await settled(win);
      assert.deepEqual(await sideways(win), [], 'signin');
      await win.page.click('.onboarding-actions >> text=Continue');
      await until(() => win.page.locator('.onboarding-mcp').count(), 'the sources step');
      await settled(win);
      assert.deepEqual(await sideways(win), [], 'sources');
      await back('sources');
      await win.page.click('text=Skip for now.');
      await until(() => win.page.locator('.onboarding-waiting').count(), 'the handover step');
      await settled(win);
      assert.deepEqual(await sideways(win), [], 'handover');
      await back('handover');
      await win.page.click('text=Skip for now');
      await until(() => win.page.locator('.onboarding-discovery').count(), 'the last step');
      await settled(win);
      assert.deepEqual(await sideways(win), [], 'discover');
      await back('discover');
      await closeWindow(win);
    });
  }
});
