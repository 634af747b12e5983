// npm run screens: builds dist/ and takes pictures of the pill (tests/screens.ts) and
// of the other pages (tests/page_screens.ts); `npm run screens -- pages` takes only
// the second set, `-- pill` only the first.

import { spawnSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildFrontEnd } from './build.mjs';
import { bundleTests } from './test.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
await buildFrontEnd({ quiet: true });
const sets = { pill: 'screens', pages: 'page_screens' };
const chosen = Object.keys(sets).filter((set) => process.argv.length <= 2 || process.argv.includes(set));
await bundleTests(chosen.map((set) => join(root, 'tests', `${sets[set]}.ts`)));
for (const set of chosen) {
  const result = spawnSync(process.execPath, [join(root, 'out', 'tests', `${sets[set]}.mjs`)], {
    cwd: root,
    stdio: 'inherit',
    env: { ...process.env, TZ: 'Europe/London' },
  });
  if (result.status !== 0) process.exit(result.status ?? 1);
}
