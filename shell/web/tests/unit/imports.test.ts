// The front end's modules import each other without a circle, in the pages and in
// the tests' support alike: a circle makes the order in which modules run decide
// whether a value is there yet, which a bundler hides until it splits differently.

import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { build } from 'esbuild';

const root = process.cwd();

function sources(dir: string): string[] {
  return readdirSync(join(root, dir), { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sources(path);
    return /\.tsx?$/.test(entry.name) && !entry.name.endsWith('.d.ts') ? [path] : [];
  });
}

// Every module of the front end and what it imports among them (packages and
// Node's own modules left out), as esbuild resolves them.
async function importGraph(dirs: string[]): Promise<Map<string, string[]>> {
  const result = await build({
    absWorkingDir: root,
    entryPoints: dirs.flatMap(sources),
    bundle: true,
    write: false,
    metafile: true,
    outdir: join(root, 'out', 'import-graph'),
    platform: 'node',
    format: 'esm',
    packages: 'external',
    jsx: 'automatic',
    jsxImportSource: 'preact',
    logLevel: 'silent',
  });
  const graph = new Map<string, string[]>();
  for (const [path, input] of Object.entries(result.metafile.inputs)) {
    graph.set(
      path,
      input.imports.filter((i) => !i.external && i.path in result.metafile.inputs).map((i) => i.path),
    );
  }
  return graph;
}

// The circles of a graph: each group of modules that reach one another (Tarjan's
// strongly connected components), larger than one, or one that imports itself.
function circles(graph: ReadonlyMap<string, readonly string[]>): string[][] {
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const found: string[][] = [];
  let next = 0;
  const visit = (node: string) => {
    index.set(node, next);
    low.set(node, next);
    next++;
    stack.push(node);
    onStack.add(node);
    for (const to of graph.get(node) ?? []) {
      if (!index.has(to)) {
        visit(to);
        low.set(node, Math.min(low.get(node)!, low.get(to)!));
      } else if (onStack.has(to)) {
        low.set(node, Math.min(low.get(node)!, index.get(to)!));
      }
    }
    if (low.get(node) !== index.get(node)) return;
    const group: string[] = [];
    let member: string;
    do {
      member = stack.pop()!;
      onStack.delete(member);
      group.push(member);
    } while (member !== node);
    if (group.length > 1 || (graph.get(node) ?? []).includes(node)) found.push(group.sort());
  };
  for (const node of [...graph.keys()].sort()) if (!index.has(node)) visit(node);
  return found;
}

describe('imports', () => {
  test('finding circles', () => {
    const graph = new Map([
      ['a', ['b']],
      ['b', ['c']],
      ['c', ['a', 'd']],
      ['d', []],
      ['e', ['e']],
      ['f', ['d']],
    ]);
    assert.deepEqual(circles(graph), [['a', 'b', 'c'], ['e']]);
    assert.deepEqual(circles(new Map([['a', ['b']], ['b', []]])), []);
  });

  test('no module of the pages or of their tests imports itself through others', async () => {
    const graph = await importGraph(['src', 'tests']);
    assert.ok(graph.has('src/main.tsx') && graph.has('tests/support/browser.ts'), 'every module was read');
    assert.deepEqual(circles(graph), []);
  });
});
