// npm test: type-checks, builds dist/, bundles the TypeScript tests for Node and runs
// them with node --test. Logic tests run in Node; page tests drive Debian's Chromium.
// Arguments narrow the run to test files whose path contains one of them.

import { build } from 'esbuild';
import { spawnSync } from 'node:child_process';
import { readdir, rm } from 'node:fs/promises';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildFrontEnd } from './build.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const bundled = join(root, 'out', 'tests');

async function files(dir, suffix) {
  const found = [];
  for (const entry of await readdir(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) found.push(...(await files(path, suffix)));
    else if (entry.name.endsWith(suffix)) found.push(path);
  }
  return found.sort();
}

export async function bundleTests(entryPoints) {
  await rm(bundled, { recursive: true, force: true });
  await build({
    absWorkingDir: root,
    entryPoints,
    outdir: bundled,
    outbase: 'tests',
    outExtension: { '.js': '.mjs' },
    bundle: true,
    platform: 'node',
    format: 'esm',
    target: 'node20',
    packages: 'external',
    jsx: 'automatic',
    jsxImportSource: 'preact',
    sourcemap: 'inline',
    logLevel: 'warning',
  });
}

function run(command, args, env = {}) {
  const result = spawnSync(command, args, { cwd: root, stdio: 'inherit', env: { ...process.env, ...env } });
  if (result.status !== 0) process.exit(result.status ?? 1);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const only = process.argv.slice(2);
  run(process.execPath, [join(root, 'node_modules', 'typescript', 'bin', 'tsc'), '--noEmit', '-p', '.']);
  await buildFrontEnd();
  // The same pages built with a backend (the fake one the sign-in tests serve on the
  // pages' own origin).
  await buildFrontEnd({
    quiet: true,
    dist: join(root, 'out', 'dist-backend'),
    settings: { backendUrl: 'http://vorn.test', backendKey: 'sb_publishable_fixture_key_for_tests_only' },
  });
  const tests = (await files(join(root, 'tests'), '.test.ts')).filter(
    (path) => only.length === 0 || only.some((part) => path.includes(part)),
  );
  await bundleTests(tests);
  const outputs = tests.map((path) => join(bundled, relative(join(root, 'tests'), path)).replace(/\.ts$/, '.mjs'));
  // A fixed time zone: the relative-time labels are about local calendar days.
  run(process.execPath, ['--test', '--test-reporter=spec', '--test-concurrency=4', ...outputs], { TZ: 'Europe/London' });
}
