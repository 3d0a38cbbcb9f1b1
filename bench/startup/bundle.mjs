#!/usr/bin/env node
// What the main window evaluates before its first list: the entry chunk, the chunks it imports and
// the list screen's chunks (preloaded with it), each with its largest sources grouped by package or
// folder. Builds the web app into a scratch folder; the real build is left alone.
//   node bench/startup/bundle.mjs [--all] [--why TEXT]
// --all also lists the chunks loaded on demand; --why shows, for each module whose path holds TEXT,
// the chain of static imports that brings it in from the page's entry.
import { build } from 'vite';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(fileURLToPath(import.meta.url), '../../..');
const app = join(root, 'apps/app');
const outDir = mkdtempSync(join(tmpdir(), 'quorv-bundle.'));
let chunks = {};
const graph = new Map();
try {
  await build({
    root: app,
    configFile: join(app, 'vite.config.ts'),
    logLevel: 'warn',
    build: { outDir, emptyOutDir: true },
    plugins: [
      {
        name: 'bundle-stats',
        apply: 'build',
        generateBundle(_options, bundle) {
          for (const item of Object.values(bundle)) {
            if (item.type === 'chunk') chunks[item.fileName] = item;
          }
          for (const id of this.getModuleIds()) graph.set(id, this.getModuleInfo(id)?.importedIds ?? []);
        },
      },
    ],
  });
} finally {
  rmSync(outDir, { recursive: true, force: true });
}

// A module's group: its package under node_modules, or its folder in the app's sources.
function group(id) {
  const clean = id.replace(/^\0/, '').split('?')[0];
  const pkg = clean.match(/node_modules\/((?:@[^/]+\/)?[^/]+)/);
  if (pkg) return pkg[1];
  const rel = relative(join(app, 'src'), clean);
  if (rel.startsWith('..')) return relative(root, clean);
  const parts = rel.split('/');
  return parts.length > 2 ? parts.slice(0, 2).join('/') : parts.join('/');
}

const kib = (n) => `${(n / 1024).toFixed(1).padStart(7)} KiB`;
const size = (c) => Object.values(c.modules).reduce((s, m) => s + m.renderedLength, 0);

const entry = Object.values(chunks).find((c) => c.isEntry && c.facadeModuleId?.endsWith('/index.html'));
const list = Object.values(chunks).find(
  (c) => !c.isEntry && c.moduleIds.some((id) => id.endsWith('/src/screens/ListPage.tsx')),
);
const first = new Set();
const walk = (name) => {
  if (first.has(name)) return;
  first.add(name);
  for (const i of chunks[name].imports) walk(i);
};
walk(entry.fileName);
if (list) walk(list.fileName);

const show = (names, title) => {
  const total = names.reduce((s, n) => s + size(chunks[n]), 0);
  console.log(`${title}: ${kib(total)} in ${names.length} chunks`);
  for (const name of names.sort((a, b) => size(chunks[b]) - size(chunks[a]))) {
    const c = chunks[name];
    console.log(`  ${name.padEnd(44)} ${kib(size(c))}`);
    const groups = {};
    for (const [id, m] of Object.entries(c.modules)) groups[group(id)] = (groups[group(id)] ?? 0) + m.renderedLength;
    for (const [g, n] of Object.entries(groups)
      .sort((a, b) => b[1] - a[1])
      .slice(0, 12)) {
      if (n >= 2048) console.log(`      ${g.padEnd(40)} ${kib(n)}`);
    }
  }
};
show([...first], 'before the first list (entry, its imports, the list screen)');
if (process.argv.includes('--all')) {
  show(
    Object.keys(chunks).filter((n) => !first.has(n) && !chunks[n].isEntry),
    'on demand',
  );
}

const why = process.argv.indexOf('--why');
if (why > 0) {
  const text = process.argv[why + 1];
  // Breadth first from the page's entry module, so each chain is a shortest one.
  const from = new Map([[entry.facadeModuleId, undefined]]);
  const queue = [entry.facadeModuleId];
  while (queue.length > 0) {
    const id = queue.shift();
    for (const next of graph.get(id) ?? []) {
      if (!from.has(next)) {
        from.set(next, id);
        queue.push(next);
      }
    }
  }
  const short = (id) => relative(root, id.replace(/^\0/, '').split('?')[0]);
  const shown = new Set();
  for (const id of from.keys()) {
    if (!id.includes(text)) continue;
    const chain = [];
    for (let at = id; at !== undefined; at = from.get(at)) chain.unshift(short(at));
    // One chain per importer outside the matched modules is enough to see why they load.
    const key = chain.findLast((step) => !step.includes(text)) ?? chain[0];
    if (shown.has(key)) continue;
    shown.add(key);
    console.log(chain.join('\n  -> '));
  }
}
