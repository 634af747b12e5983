import { launchBrowser, openPage } from './support/browser';
import { recordedAnswers } from './support/recorded';
const browser = await launchBrowser();
const w = await openPage(browser, { path: '/welcome', width: 1080, height: 720, script: { answers: recordedAnswers() } });
await w.page.click('text=Continue');
await w.page.waitForTimeout(500);
console.log(await w.page.evaluate(() => {
  const el = document.querySelector('.vorn-access') as HTMLElement;
  const light = document.querySelector('.vorn-access-light') as HTMLElement;
  const cs = getComputedStyle(el); const ls = getComputedStyle(light);
  return { w: el.getBoundingClientRect().width, display: cs.display, alignSelf: cs.alignSelf, lw: ls.width, lh: ls.height, lflex: ls.flex, parent: el.parentElement?.className };
}));
await browser.close();
