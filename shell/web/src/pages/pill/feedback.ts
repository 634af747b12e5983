// The pill's short answers to what the application did in the background.

import { keys } from '../../shared/os_words';

const assistantNames: Readonly<Record<string, string>> = {
  chatgpt: 'ChatGPT',
  'claude-web': 'Claude',
  gemini: 'Gemini',
  grok: 'Grok',
  deepseek: 'DeepSeek',
};

export function assistantName(id: string): string {
  return Object.hasOwn(assistantNames, id) ? assistantNames[id] : 'an AI';
}

// What the collapsed pill's chip says: the whole text, its parts (shown one after
// the other when the whole is wider than the chip), and shorter forms for a chip that
// may not move, each keeping what matters most: the key to press, the assistant.
export interface ChipText {
  whole: string;
  shorter: readonly string[];
}

export const chipSeparator = ' · ';

export const toastTexts = {
  found: (source: string): ChipText => {
    const name = assistantName(source);
    return { whole: `Picked up${chipSeparator}${name}`, shorter: [name] };
  },
  grabbed: (): ChipText => ({ whole: `Copied${chipSeparator}${keys.paste}`, shorter: [keys.paste] }),
  landed: (source: string): ChipText => {
    const name = assistantName(source);
    return { whole: `In ${name}${chipSeparator}${keys.undo}`, shorter: [`${name}${chipSeparator}${keys.undo}`, keys.undo] };
  },
};

// Without a toast: the number of conversations read and the picker shortcut, each
// when there is one; nothing at all when there is neither.
export function countChip(count: number, shortcut: string | null): ChipText | null {
  const parts = [count > 0 ? count.toLocaleString() : null, shortcut].filter((part): part is string => part !== null && part !== '');
  if (parts.length === 0) return null;
  return { whole: parts.join(chipSeparator), shorter: parts.length > 1 ? [parts[parts.length - 1]] : [] };
}

// How the chip shows a text in the room it has: whole when it fits; else, when it may
// move, its parts one after the other; else the first shorter form that fits, or the
// shortest with an ellipsis.
export type ChipForm = { kind: 'whole'; text: string } | { kind: 'pages'; pages: string[] } | { kind: 'short'; text: string };

export function chipForm(chip: ChipText, fits: (text: string) => boolean, moving: boolean): ChipForm {
  if (fits(chip.whole)) return { kind: 'whole', text: chip.whole };
  const pages = chip.whole.split(chipSeparator);
  if (moving && pages.length > 1) return { kind: 'pages', pages };
  const shorter = chip.shorter.find(fits) ?? chip.shorter[chip.shorter.length - 1];
  return shorter === undefined ? { kind: 'whole', text: chip.whole } : { kind: 'short', text: shorter };
}

export const pillTimings = {
  // Each part of a chip text too wide for the chip stays this long, fading over the last.
  chipPageMs: 2100,
  chipFadeMs: 220,
  toastMs: 4200,
  hopMs: 1800,
  panicMs: 6000,
  countPollMs: 60_000,
  expandDelayMs: 170,
  secondSplashMs: 220,
  hideAfterDoneMs: 900,
  hideAfterSavedMs: 2600,
  // How long after the page starts the picker is drawn once, hidden.
  rehearseAfterMs: 600,
} as const;
