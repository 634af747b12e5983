// What the pill page tests share: one browser per test file, a fake application
// answering with the realistic fixture, and probes of what the page shows.

import { expandedSize, openPage, sharedBrowser, type OpenOptions, type PillPage } from './browser';
import type { ShellScript } from './fake_shell';
import { answers, now } from './fixtures';
import { until } from './wait';

export { useBrowser } from './browser';

export const open = (options: OpenOptions = {}, script: ShellScript = {}) =>
  openPage(sharedBrowser(), { time: now, ...options, script: { answers: answers(), ...script } });

// Opens the pill collapsed, then expands it as the application does: by resizing it.
export async function expanded(options: OpenOptions = {}, script: ShellScript = {}): Promise<PillPage> {
  const pill = await open(options, script);
  await until(() => pill.page.locator('.pill-collapsed').count(), 'the collapsed face');
  await pill.page.setViewportSize(expandedSize);
  await until(async () => (await rows(pill)).length > 1, 'the rows');
  return pill;
}

export { closeChecked as done } from './browser';

export const rows = (pill: PillPage) =>
  pill.page.$$eval('.pill-row', (els) =>
    els.map((el) => ({
      title: el.querySelector('.pill-row-title')?.textContent ?? '',
      meta: el.querySelector('.pill-row-meta')?.textContent ?? '',
      selected: el.getAttribute('aria-selected') === 'true',
      project: el.classList.contains('pill-project'),
    })),
  );
export const selectedTitle = async (pill: PillPage) => (await rows(pill)).find((r) => r.selected)?.title;
export const text = (pill: PillPage, selector: string) => pill.page.locator(selector).first().innerText();
export const tones = async (pill: PillPage) =>
  (await pill.log()).flatMap((e) => (e.kind === 'tone' ? [e.frequency] : []));
export const lastAim = async (pill: PillPage) => (await pill.invoked('aim_at')).at(-1)?.args;

