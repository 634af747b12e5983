// Not a test: pictures of the pill's faces with realistic data, for a person to look
// at (npm run screens; written to out/screens/).

import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { collapsedSize, expandedSize, launchBrowser, openPage } from './support/browser';
import { answers, now } from './support/fixtures';

const dir = join(process.cwd(), 'out', 'screens');
await mkdir(dir, { recursive: true });
const browser = await launchBrowser();
const shoot = async (name: string, page: import('playwright-core').Page) => {
  await page.screenshot({ path: join(dir, `${name}.png`), omitBackground: true });
  console.log(join(dir, `${name}.png`));
};
try {
  const pill = await openPage(browser, { time: now, scale: 3, script: { answers: answers() } });
  await pill.page.waitForTimeout(300);
  await shoot('collapsed', pill.page);
  await pill.page.hover('.pill-collapsed');
  await pill.page.waitForTimeout(400);
  await shoot('collapsed-hover', pill.page);
  await pill.emit('vorn:carried', 'claude-web');
  await pill.page.mouse.move(300, 300);
  await pill.page.waitForTimeout(400);
  await shoot('collapsed-toast', pill.page);
  await pill.page.waitForTimeout(2200);
  await shoot('collapsed-toast-end', pill.page);
  await pill.page.setViewportSize(expandedSize);
  await pill.page.waitForTimeout(500);
  await shoot('expanded', pill.page);
  await pill.page.keyboard.press('ArrowDown');
  await pill.page.keyboard.type('led');
  await pill.page.waitForTimeout(200);
  await shoot('expanded-query', pill.page);
  await pill.page.keyboard.press('Backspace');
  await pill.page.keyboard.press('Backspace');
  await pill.page.keyboard.press('Backspace');
  await pill.page.click('.pill-source-button');
  await pill.page.waitForTimeout(200);
  await shoot('expanded-menu', pill.page);
  await pill.page.keyboard.press('Escape');
  await pill.page.keyboard.press('ArrowDown');
  await pill.answer('save_transcript', { value: { path: '/home/ana/Downloads/Fix rounding in the invoice totals.md', words: 6120, wall: 'chatgpt' } });
  await pill.page.keyboard.press('Enter');
  await pill.page.waitForTimeout(400);
  await shoot('expanded-saved', pill.page);
  await pill.page.setViewportSize(collapsedSize);
  await pill.close();

  // The picker under a desktop text scale: the engine zooms the page, so the 560 x
  // 380 window is 373 x 253 CSS pixels at 150 % and 280 x 190 at 200 %.
  for (const scale of [1.5, 2]) {
    const size = { width: Math.floor(expandedSize.width / scale), height: Math.floor(expandedSize.height / scale) };
    const zoomed = await openPage(browser, { time: now, ...size, scale, script: { answers: answers() } });
    await zoomed.emit('vorn:expanded', true);
    await zoomed.page.waitForSelector('.pill-row');
    await zoomed.page.waitForTimeout(400);
    await shoot(`expanded-text-${scale * 100}`, zoomed.page);
    await zoomed.page.keyboard.press('ArrowDown');
    await zoomed.answer('save_transcript', { value: { path: '/home/ana/Downloads/Fix rounding in the invoice totals.md', words: 6120, wall: 'chatgpt' } });
    await zoomed.page.keyboard.press('Enter');
    await zoomed.page.waitForTimeout(400);
    await shoot(`expanded-text-${scale * 100}-saved`, zoomed.page);
    await zoomed.close();
  }

  // The chip's texts, each part of one too wide for it, and without motion the
  // shorter forms.
  for (const reducedMotion of ['no-preference', 'reduce'] as const) {
    const chip = await openPage(browser, { time: now, scale: 3, reducedMotion, script: { answers: answers() } });
    const still = reducedMotion === 'reduce' ? '-still' : '';
    await chip.page.hover('.pill-collapsed');
    await chip.page.waitForTimeout(300);
    await shoot(`chip${still}-count`, chip.page);
    if (!still) {
      await chip.page.waitForTimeout(2100);
      await shoot(`chip${still}-count-2`, chip.page);
    }
    await chip.page.mouse.move(300, 300);
    for (const [event, payload] of [['vorn:carried', 'deepseek'], ['vorn:found', { source: 'chatgpt', title: 'Plan', firstTime: false }], ['vorn:grabbed', 'x']] as const) {
      await chip.emit(event, payload);
      await chip.page.waitForTimeout(300);
      const name = `chip${still}-${event.slice(5)}`;
      await shoot(name, chip.page);
      if (!still) {
        await chip.page.waitForTimeout(2100);
        await shoot(`${name}-2`, chip.page);
      }
    }
    await chip.close();
  }
} finally {
  await browser.close();
}
