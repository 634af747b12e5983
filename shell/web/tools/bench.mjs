// npm run bench: builds dist/ and runs the page benchmarks (tests/bench/*.ts) in
// Chromium, printing their figures. Not part of npm test: figures are measured, never
// asserted. RUNS and ROWS in the environment change the number of runs and rows.

import { spawnSync } from 'node:child_process';
import { readdir } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildFrontEnd } from './build.mjs';
import { bundleTests } from './test.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
await buildFrontEnd({ quiet: true });
const benches = (await readdir(join(root, 'tests', 'bench'))).filter((name) => name.endsWith('.ts')).sort();
await bundleTests(benches.map((name) => join(root, 'tests', 'bench', name)));
for (const name of benches) {
  const result = spawnSync(process.execPath, [join(root, 'out', 'tests', 'bench', name.replace(/\.ts$/, '.mjs'))], {
    cwd: root,
    stdio: 'inherit',
    env: { ...process.env, TZ: 'Europe/London' },
  });
  if (result.status !== 0) process.exit(result.status ?? 1);
}
