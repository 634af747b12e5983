// The command answers recorded from `vorn-dev invoke` on a fixture home
// (tests/fixtures/record writes them, one file per answer), as the fake application's
// script. A variant (NAME.VARIANT.json) replaces the plain answer when asked for.

import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { ScriptedAnswer } from './fake_shell';

const dir = join(process.cwd(), 'tests', 'fixtures', 'answers');

const files = new Map<string, unknown>(
  readdirSync(dir)
    .filter((name) => name.endsWith('.json'))
    .map((name) => [name.slice(0, -'.json'.length), JSON.parse(readFileSync(join(dir, name), 'utf8'))]),
);

// One recorded answer, by file name without ".json".
export function recorded<T = unknown>(name: string): T {
  if (!files.has(name)) throw new Error(`no recorded answer ${name}.json`);
  return structuredClone(files.get(name)) as T;
}

// Every plain answer as the fake application's script, with the named variants in
// place of their plain answers (e.g. "team_settings.with_folder").
export function recordedAnswers(...variants: string[]): Record<string, ScriptedAnswer> {
  const answers: Record<string, ScriptedAnswer> = {};
  for (const [name, value] of files) if (!name.includes('.')) answers[name] = { value: structuredClone(value) };
  for (const variant of variants) answers[variant.split('.')[0]] = { value: recorded(variant) };
  return answers;
}

// The fixture home's "now" is the picker fixture's: Wednesday 11 June 2025, 11:00 in London.
export { now as fixtureNow } from './fixtures';
