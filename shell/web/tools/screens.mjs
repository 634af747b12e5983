// npm run screens: builds dist/ and takes pictures of the pill (tests/screens.ts).

import { spawnSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildFrontEnd } from './build.mjs';
import { bundleTests } from './test.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
await buildFrontEnd({ quiet: true });
await bundleTests([join(root, 'tests', 'screens.ts')]);
const result = spawnSync(process.execPath, [join(root, 'out', 'tests', 'screens.mjs')], { cwd: root, stdio: 'inherit' });
process.exit(result.status ?? 1);
