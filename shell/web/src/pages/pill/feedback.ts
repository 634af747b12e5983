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

export const toastTexts = {
  found: (source: string) => `Picked up · ${assistantName(source)}`,
  grabbed: () => `Copied · ${keys.paste}`,
  landed: (source: string) => `In ${assistantName(source)} · ${keys.undo}`,
};

export const pillTimings = {
  toastMs: 4200,
  hopMs: 1800,
  panicMs: 6000,
  countPollMs: 60_000,
  expandDelayMs: 170,
  secondSplashMs: 220,
  hideAfterDoneMs: 900,
  hideAfterSavedMs: 2600,
} as const;
