// Key labels and names of places as this Linux build shows them, from the table the
// application shares (platform/os_words.json). The texts around them stay as they are.

import table from '../../../../platform/os_words.json';

const keyTable: Readonly<Record<string, string>> = table.keys;
const placeTable: Readonly<Record<string, string>> = table.places;

// The Linux label of a key the system writes with macOS symbols; a label the table
// does not know (one the application already wrote for Linux) is shown as it is.
export function keyLabel(text: string): string {
  return Object.hasOwn(keyTable, text) ? keyTable[text] : text;
}

export function placeName(text: string): string {
  return Object.hasOwn(placeTable, text) ? placeTable[text] : text;
}

export const keys = {
  // The picker shortcut the collapsed pill always names, whichever one was registered.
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
