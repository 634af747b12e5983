// The web view's local storage. A store that cannot be read or written is the same
// as an empty one: every caller has a default.

export const storageKeys = {
  name: 'vorn.name',
  theme: 'vorn.theme',
  sound: 'vorn.sound',
  discovery: 'vorn.discovery',
} as const;

export type StorageKey = (typeof storageKeys)[keyof typeof storageKeys];

export function readStorage(key: StorageKey): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeStorage(key: StorageKey, value: string): void {
  try {
    globalThis.localStorage?.setItem(key, value);
  } catch {
    // Nothing to do: the reader takes its default.
  }
}

export function soundOn(): boolean {
  return readStorage(storageKeys.sound) !== 'off';
}
