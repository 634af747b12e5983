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


// What the collapsed chip says, whole, however it is drawn (a part at a time, or a
// shorter form); null when there is no chip.
export const chip = (pill: PillPage, selector = '.pill-chip') => pill.page.getAttribute(selector, 'data-whole', { timeout: 5000 });

export interface ChipLayout {
  whole: string;
  // The texts the chip draws (one, or its parts one after the other).
  shown: string[];
  paged: boolean;
  // Texts wider than their box, which cuts them.
  cut: string[];
  // Whether the chip itself is too narrow for what it holds, and whether it lies
  // between the dot and the window's edge.
  chipCut: boolean;
  inWindow: boolean;
}

export const chipLayout = (pill: PillPage): Promise<ChipLayout> =>
  pill.page.evaluate(() => {
    const face = document.querySelector<HTMLElement>('.pill-chip')!;
    const dot = document.querySelector<HTMLElement>('.vorn-dot')!;
    const texts = [...face.querySelectorAll<HTMLElement>('.pill-chip-text')];
    // Where layout puts them, without the chip's entrance (a small slide).
    const left = face.offsetLeft;
    const right = face.offsetLeft + face.offsetWidth;
    return {
      whole: face.dataset.whole ?? '',
      shown: texts.map((t) => t.textContent ?? ''),
      paged: face.classList.contains('pill-chip-paged'),
      cut: texts.filter((t) => t.scrollWidth > t.clientWidth).map((t) => t.textContent ?? ''),
      chipCut: face.scrollWidth > face.clientWidth,
      inWindow: left >= dot.offsetLeft + dot.offsetWidth && right <= window.innerWidth,
    };
  });

// For a chip drawn a part at a time: the part fully shown at the middle of each
// part's turn (its animations stopped there), in turn.
export const chipPages = (pill: PillPage, pageMs: number): Promise<string[]> =>
  pill.page.evaluate(async (ms) => {
    const pages = [...document.querySelectorAll<HTMLElement>('.pill-chip-page')];
    const animations = pages.flatMap((page) => page.getAnimations());
    animations.forEach((animation) => animation.pause());
    const seen: string[] = [];
    for (let i = 0; i < pages.length; i++) {
      animations.forEach((animation) => (animation.currentTime = (i + 0.5) * ms));
      const shown = pages.filter((page) => getComputedStyle(page).opacity === '1');
      const hidden = pages.filter((page) => getComputedStyle(page).opacity === '0');
      seen.push(shown.length === 1 && hidden.length === pages.length - 1 ? shown[0].textContent ?? '' : `${shown.length} shown`);
    }
    animations.forEach((animation) => animation.play());
    return seen;
  }, pageMs);
