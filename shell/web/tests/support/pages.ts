// What the tests of the pages other than the pill share: one browser per test file,
// windows opened on the recorded command answers, and probes of what was invoked.

import assert from 'node:assert/strict';
import { openPage, sharedBrowser, type OpenOptions, type PillPage } from './browser';
import type { ScriptedAnswer, ShellScript } from './fake_shell';
import { fixtureNow, recordedAnswers } from './recorded';
import { until } from './wait';

export { useBrowser } from './browser';

export type Window = PillPage;

export interface WindowOptions extends OpenOptions {
  // Answers that replace the recorded ones.
  answers?: Record<string, ScriptedAnswer>;
  // Recorded variants in place of the plain answers ("team_settings.with_folder").
  variants?: string[];
  storage?: Record<string, string>;
  shell?: Omit<ShellScript, 'answers' | 'storage'>;
}

const sizes: Record<string, { width: number; height: number }> = {
  '/home': { width: 1180, height: 800 },
  '/welcome': { width: 1040, height: 720 },
  '/intro': { width: 1280, height: 800 },
  '/desktop-signin': { width: 900, height: 700 },
};

export function openWindow(path: string, options: WindowOptions = {}): Promise<Window> {
  const { answers = {}, variants = [], storage, shell = {}, ...rest } = options;
  return openPage(sharedBrowser(), {
    ...sizes[path],
    time: fixtureNow,
    ...rest,
    path,
    script: { answers: { ...recordedAnswers(...variants), ...answers }, storage, ...shell },
  });
}

export { closeChecked as closeWindow } from './browser';

export const argsOf = async (win: Window, command: string) => (await win.invoked(command)).map((entry) => entry.args);

export const text = (win: Window, selector: string) => win.page.locator(selector).first().innerText();

// Chooses a Home tab and waits until it is the selected one.
export async function tab(win: Window, label: string) {
  await win.page.click(`[role=tab]:text-is("${label}")`);
  await until(async () => (await win.page.getAttribute(`[role=tab]:text-is("${label}")`, 'aria-selected')) === 'true', label);
}

export async function sentOnce(win: Window, command: string) {
  return until(async () => (await win.invoked(command)).length > 0, command);
}

// On a stopped clock: the command is not sent in the next `quiet` ms, then exactly
// once within `more` ms. (Long stretches before it are better jumped with
// clock.fastForward, which spares drawing every frame, as long as no timer falls due
// in them: a timer due in a jump fires at its end, and what it starts starts late.)
export async function sentAfter(win: Window, command: string, quiet: number, more: number) {
  const before = (await win.invoked(command)).length;
  await win.page.clock.runFor(quiet);
  assert.equal((await win.invoked(command)).length, before, `${command} too early`);
  await win.page.clock.runFor(more);
  assert.equal((await win.invoked(command)).length, before + 1, `${command} not sent`);
}

// The names of every control on the page, from the accessibility tree; a control
// without a name is reported by its role and position.
const controlRoles = new Set([
  'button',
  'link',
  'switch',
  'checkbox',
  'radio',
  'textbox',
  'searchbox',
  'combobox',
  'tab',
  'menuitem',
  'slider',
  'spinbutton',
  'option',
]);

interface AriaNode {
  role?: string;
  name?: string;
  children?: (AriaNode | string)[];
}

// The names of the page's controls (with their roles) that more than one control
// bears: a list of twelve "Copy" buttons tells a screen reader nothing of which
// conversation each copies.
export async function sharedNames(win: Window): Promise<string[]> {
  const tree = (await win.page.ariaSnapshotJSON()) as unknown as AriaNode[] | AriaNode;
  const seen = new Map<string, number>();
  const walk = (node: AriaNode | string) => {
    if (typeof node === 'string') return;
    if (node.role && controlRoles.has(node.role) && node.name) {
      const key = `${node.role} "${node.name}"`;
      seen.set(key, (seen.get(key) ?? 0) + 1);
    }
    for (const child of node.children ?? []) walk(child);
  };
  for (const node of Array.isArray(tree) ? tree : [tree]) walk(node);
  return [...seen].filter(([, n]) => n > 1).map(([key, n]) => `${key} ×${n}`);
}

export async function unnamedControls(win: Window): Promise<string[]> {
  const tree = (await win.page.ariaSnapshotJSON()) as unknown as AriaNode[] | AriaNode;
  const unnamed: string[] = [];
  let count = 0;
  const walk = (node: AriaNode | string) => {
    if (typeof node === 'string') return;
    if (node.role && controlRoles.has(node.role)) {
      count++;
      if (!node.name || node.name.trim() === '') unnamed.push(`${node.role} #${count}`);
    }
    for (const child of node.children ?? []) walk(child);
  };
  for (const node of Array.isArray(tree) ? tree : [tree]) walk(node);
  if (count === 0) unnamed.push('no controls at all');
  return unnamed;
}

export { fixtureNow };

// Of a menu's items, the one the keyboard is on, when it alone looks chosen (its
// background, ring and outline are none of the others'); "" when no item has the
// keyboard, "(not shown)" when it looks like another. What Enter would choose must
// be what the menu shows, whatever the engine makes of :focus-visible.
export const shownChoice = (win: Window, items: string) =>
  win.page.$$eval(items, (els) => {
    const looks = els.map((el) => {
      const s = getComputedStyle(el);
      return {
        name: el.textContent ?? '',
        focused: el === document.activeElement,
        look: [s.backgroundColor, s.boxShadow, s.outlineStyle, s.outlineColor, s.color].join(' | '),
      };
    });
    const chosen = looks.filter((item) => item.focused);
    if (chosen.length !== 1) return '';
    return looks.some((item) => !item.focused && item.look === chosen[0].look) ? '(not shown)' : chosen[0].name;
  });

// What has the keyboard: a control by its role (or tag) and name, a list row by its
// title.
export const keyboardOn = (win: Window) =>
  win.page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return 'the page';
    if (el.classList.contains('pane-item')) return `row: ${el.querySelector('.pane-item-title')?.textContent ?? ''}`;
    const name = el.getAttribute('aria-label') ?? el.textContent ?? '';
    return `${el.getAttribute('role') ?? el.tagName.toLowerCase()}: ${name}`;
  });

// Returns once the page has drawn twice and run what it left for after drawing
// (components' effects run after the next frame): what a key started has then
// happened, or never will. On a page whose clock the test holds, run the clock.
export const settled = (win: Window) =>
  win.page.evaluate(
    () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(() => requestAnimationFrame(() => setTimeout(resolve))))),
  );
