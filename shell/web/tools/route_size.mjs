// What a route's window loads beyond the entry module, read from the esbuild
// metafile: the page's own module and any chunk it imports that the entry does not.

import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { brotliCompressSync } from 'node:zlib';

export function routeFiles(metafile, pageSource) {
  const outputs = metafile.outputs;
  const pageOutput = Object.keys(outputs).find((path) => outputs[path].entryPoint === pageSource);
  if (!pageOutput) throw new Error(`no module for ${pageSource}`);
  const entryOutput = Object.keys(outputs).find((path) => outputs[path].entryPoint === 'src/main.tsx');
  const entryImports = new Set(
    (outputs[entryOutput].imports ?? []).filter((i) => i.kind === 'import-statement').map((i) => i.path),
  );
  const files = [pageOutput];
  for (const imported of outputs[pageOutput].imports ?? []) {
    if (imported.kind === 'import-statement' && imported.path !== entryOutput && !entryImports.has(imported.path)) {
      files.push(imported.path);
    }
  }
  const sources = files.flatMap((file) => Object.keys(outputs[file].inputs));
  return { files, sources, entry: entryOutput };
}

export async function routeReport(metafile, root, pageSource) {
  const { files, sources, entry } = routeFiles(metafile, pageSource);
  const size = async (list) => {
    let raw = 0;
    let brotli = 0;
    for (const file of list) {
      const bytes = await readFile(join(root, file));
      raw += bytes.length;
      brotli += brotliCompressSync(bytes).length;
    }
    return `${raw} bytes (${brotli} brotli)`;
  };
  const outputs = metafile.outputs;
  // The entry module with the chunks it imports (the page library) and its style sheet.
  const entryFiles = [
    entry,
    ...(outputs[entry].imports ?? []).filter((i) => i.kind === 'import-statement').map((i) => i.path),
    outputs[entry].cssBundle,
  ].filter(Boolean);
  return [
    `every window loads ${entryFiles.length} files of the entry module: ${await size(entryFiles)}`,
    `${pageSource} adds ${files.length} file(s): ${await size(files)} (${files.join(', ')})`,
    `  built from ${sources.length} sources: ${sources.join(', ')}`,
  ].join('\n');
}
