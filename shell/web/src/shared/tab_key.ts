// Whether the key is Tab, with Shift or without. WebKitGTK names Tab pressed with
// Shift by the keysym the keymap gives it (ISO_Left_Tab, or none at all), which it
// does not translate: "Unidentified". The key itself is still the Tab key.
export function isTabKey(event: Pick<KeyboardEvent, 'key' | 'code'>): boolean {
  return event.key === 'Tab' || event.code === 'Tab';
}
