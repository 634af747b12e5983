// Builds the front end into dist/: index.html, the entry module and its style sheet,
// and one module per page (plus any chunk pages share) under dist/assets/. The
// esbuild metafile goes to out/metafile.json, outside what the application embeds.
// Run with --quiet to print nothing but errors.
//
// Values of the build (empty by default, which switches sign-in off): VORN_BACKEND_URL,
// the hosted backend's base address, and VORN_PUBLISHABLE_KEY, its publishable key.

import { build } from 'esbuild';
import { cp, mkdir, readFile, rm, writeFile } from 'node:fs/promises';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { routeReport } from './route_size.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const out = join(root, 'out');

export const buildSettings = () => ({
  backendUrl: process.env.VORN_BACKEND_URL ?? '',
  backendKey: process.env.VORN_PUBLISHABLE_KEY ?? '',
});

// The build settings as the code reads them (src/auth/backend_settings.ts).
export const settingDefines = ({ backendUrl, backendKey }) => ({
  __VORN_BACKEND_URL__: JSON.stringify(backendUrl),
  __VORN_PUBLISHABLE_KEY__: JSON.stringify(backendKey),
});

export async function buildFrontEnd({ quiet = false, dist = join(root, 'dist'), settings = buildSettings() } = {}) {
  await rm(dist, { recursive: true, force: true });
  await mkdir(out, { recursive: true });
  const result = await build({
    absWorkingDir: root,
    entryPoints: { main: 'src/main.tsx' },
    outdir: join(dist, 'assets'),
    define: settingDefines(settings),
    bundle: true,
    splitting: true,
    format: 'esm',
    entryNames: '[name]-[hash]',
    chunkNames: '[name]-[hash]',
    assetNames: '[name]-[hash]',
    // Asset URLs rooted at the scheme's root, so every route finds them.
    publicPath: '/assets',
    minify: true,
    // Component names stay readable in the error page's component stack.
    keepNames: true,
    target: ['es2020', 'chrome100', 'safari15'],
    jsx: 'automatic',
    jsxImportSource: 'preact',
    metafile: true,
    logLevel: 'warning',
  });
  const outputs = Object.entries(result.metafile.outputs);
  const entry = outputs.find(([, output]) => output.entryPoint === 'src/main.tsx');
  if (!entry || !entry[1].cssBundle) throw new Error('build: the entry module or its style sheet is missing');
  const url = (path) => '/' + relative(dist, join(root, path)).split('\\').join('/');
  const template = await readFile(join(root, 'index.html'), 'utf8');
  const page = template.replace('{{script}}', url(entry[0])).replace('{{style}}', url(entry[1].cssBundle));
  await writeFile(join(dist, 'index.html'), page);
  // Pictures the pages name by a fixed path (the assistants' logos), beside index.html.
  await cp(join(root, 'public'), dist, { recursive: true });
  if (dist === join(root, 'dist')) await writeFile(join(out, 'metafile.json'), JSON.stringify(result.metafile, null, 1));
  if (!quiet) console.log(await routeReport(result.metafile, root, 'src/pages/pill/Pill.tsx'));
  return result.metafile;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  buildFrontEnd({ quiet: process.argv.includes('--quiet') }).catch((error) => {
    console.error(error.message ?? error);
    process.exit(1);
  });
}
