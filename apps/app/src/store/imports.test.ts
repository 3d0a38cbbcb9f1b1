// The store's modules import each other in one direction only: a cycle makes the load order
// decide which module sees the other half-initialised.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

const dir = import.meta.dirname;

/** Each module's runtime imports of its neighbours (type-only imports vanish at build). */
function importGraph(): Map<string, string[]> {
  const graph = new Map<string, string[]>();
  for (const file of readdirSync(dir).filter((f) => f.endsWith('.ts') && !/\.test(kit)?\.ts$|testkit/i.test(f))) {
    const source = readFileSync(join(dir, file), 'utf8');
    const found = [...source.matchAll(/^(import|export)\s(?!type\s)[^;]*?\sfrom\s'\.\/([\w.]+)'/gms)];
    graph.set(
      file,
      found.map((m) => `${m[2]}.ts`),
    );
  }
  return graph;
}

function cycles(graph: Map<string, string[]>): string[] {
  const found: string[] = [];
  const done = new Set<string>();
  const path: string[] = [];
  const visit = (node: string) => {
    const at = path.indexOf(node);
    if (at >= 0) {
      found.push([...path.slice(at), node].join(' -> '));
      return;
    }
    if (done.has(node)) return;
    path.push(node);
    for (const next of graph.get(node) ?? []) visit(next);
    path.pop();
    done.add(node);
  };
  for (const node of graph.keys()) visit(node);
  return found;
}

describe('store modules', () => {
  it('import each other without a cycle', () => {
    const graph = importGraph();
    expect(graph.get('pipeline.ts')).toContain('push.ts');
    expect(cycles(graph)).toEqual([]);
  });
});
