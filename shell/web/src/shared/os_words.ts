// Key labels and names of places as this Linux build shows them, from the table the
// application shares (platform/wording/os_words.json). The texts around them stay as they are.

import table from '../../../../platform/wording/os_words.json';

const keyTable: Readonly<Record<string, string>> = table.keys;
const placeTable: Readonly<Record<string, string>> = table.places;

// The Linux label of a key the system writes with macOS symbols; a label the table
// does not know (one the application already wrote for Linux) is shown as it is.
export function keyLabel(text: string): string {
  return Object.hasOwn(keyTable, text) ? keyTable[text] : text;
}

// A key label that starts a sentence: "left Ctrl" becomes "Left Ctrl".
export function sentenceStart(label: string): string {
  return label.charAt(0).toUpperCase() + label.slice(1);
}

export function placeName(text: string): string {
  return Object.hasOwn(placeTable, text) ? placeTable[text] : text;
}

// Every key symbol and place name inside a sentence, the longest first, so that "⌘V"
// becomes "Ctrl+V" before a lone "⌘" becomes "Super".
const phrases = [...Object.entries(keyTable), ...Object.entries(placeTable)]
  .filter(([from, to]) => from !== to)
  .sort(([a], [b]) => b.length - a.length);

export function osText(text: string): string {
  let out = text;
  for (const [from, to] of phrases) out = out.split(from).join(to);
  return out;
}

// The caps of a shortcut label: "Super+Shift+K" is three keys; a label written with
// macOS symbols ("⌘⇧K") is one key per character.
export function keyCaps(label: string): string[] {
  const linux = keyLabel(label);
  if (linux.includes('+')) return linux.split('+').filter((part) => part !== '');
  return Array.from(label).map(keyLabel);
}

export const keys = {
  // The first picker shortcut the application tries: what pages name until the
  // application says which one it registered (the collapsed pill names only that).
  picker: keyLabel('⌘⇧K'),
  paste: keyLabel('⌘V'),
  undo: keyLabel('⌘Z'),
  openHome: keyLabel('⌘O'),
  copy: keyLabel('⌘↵'),
} as const;

// The modifier of the pages' own shortcuts (⌘O, ⌘↵, ⌘ with an arrow): on Linux an
// application's commands sit on Ctrl, as the paste key does; Super belongs to the desktop.
export function commandModifier(event: Pick<KeyboardEvent, 'ctrlKey'>): boolean {
  return event.ctrlKey;
}
