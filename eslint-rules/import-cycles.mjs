// An ESLint rule that refuses a module taking part in an import cycle among the project's own
// sources. Every import counts, type-only and dynamic ones too: they all tie the two modules'
// layers together. Modules are resolved with the TypeScript compiler and the nearest
// tsconfig.json, so the "@/" alias and the workspace package names lead to the files they name.
// The graph is read once per ESLint process (one `eslint` run).
import { existsSync, readFileSync, realpathSync } from 'node:fs';
import { dirname, join, relative, sep } from 'node:path';
import ts from 'typescript';

const configs = new Map(); // directory -> compiler options of the nearest tsconfig.json
const edges = new Map(); // module -> the project modules it imports
const components = new Map(); // module -> its strongly connected component (a Set)

function compilerOptions(file) {
  const trail = [];
  let found;
  for (let dir = dirname(file); ; dir = dirname(dir)) {
    if (configs.has(dir)) {
      found = configs.get(dir);
      break;
    }
    trail.push(dir);
    const candidate = join(dir, 'tsconfig.json');
    if (existsSync(candidate)) {
      const read = ts.readConfigFile(candidate, ts.sys.readFile);
      found = ts.parseJsonConfigFileContent(read.config ?? {}, ts.sys, dir).options;
      break;
    }
    if (dirname(dir) === dir) {
      found = { moduleResolution: ts.ModuleResolutionKind.Bundler, allowJs: true };
      break;
    }
  }
  for (const dir of trail) configs.set(dir, found);
  return found;
}

function isProjectModule(file) {
  return !file.split(sep).includes('node_modules') && !file.endsWith('.d.ts');
}

function importsOf(file) {
  let out = edges.get(file);
  if (out) return out;
  out = [];
  edges.set(file, out);
  const options = compilerOptions(file);
  const { importedFiles } = ts.preProcessFile(readFileSync(file, 'utf8'), true, true);
  for (const { fileName } of importedFiles) {
    const resolved = ts.resolveModuleName(fileName, file, options, ts.sys).resolvedModule?.resolvedFileName;
    if (!resolved) continue;
    const real = realpathSync(resolved);
    if (isProjectModule(real) && !out.includes(real)) out.push(real);
  }
  return out;
}

// Tarjan's algorithm from `start`, iterative; files already placed in a component are skipped.
function placeComponents(start) {
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  let next = 0;
  const work = [[start, 0]];
  index.set(start, next);
  low.set(start, next);
  next += 1;
  stack.push(start);
  onStack.add(start);
  while (work.length > 0) {
    const frame = work[work.length - 1];
    const [node, i] = frame;
    const targets = importsOf(node);
    if (i < targets.length) {
      frame[1] = i + 1;
      const target = targets[i];
      if (components.has(target)) continue;
      if (!index.has(target)) {
        index.set(target, next);
        low.set(target, next);
        next += 1;
        stack.push(target);
        onStack.add(target);
        work.push([target, 0]);
      } else if (onStack.has(target)) {
        low.set(node, Math.min(low.get(node), index.get(target)));
      }
      continue;
    }
    work.pop();
    if (work.length > 0) {
      const parent = work[work.length - 1][0];
      low.set(parent, Math.min(low.get(parent), low.get(node)));
    }
    if (low.get(node) === index.get(node)) {
      const component = new Set();
      let member;
      do {
        member = stack.pop();
        onStack.delete(member);
        component.add(member);
      } while (member !== node);
      for (const m of component) components.set(m, component);
    }
  }
}

// The shortest way from `file` back to itself through its component.
function cycleThrough(file, component) {
  const cameFrom = new Map();
  const queue = [file];
  for (let head = 0; head < queue.length; head += 1) {
    const node = queue[head];
    for (const target of importsOf(node)) {
      if (!component.has(target)) continue;
      if (target === file) {
        const path = [file];
        for (let at = node; at !== file; at = cameFrom.get(at)) path.unshift(at);
        path.unshift(file);
        return path;
      }
      if (!cameFrom.has(target)) {
        cameFrom.set(target, node);
        queue.push(target);
      }
    }
  }
  return [file, file];
}

export default {
  meta: {
    type: 'problem',
    docs: { description: 'Refuse import cycles among the project’s own modules.' },
    messages: { cycle: 'Import cycle: {{path}}' },
    schema: [],
  },
  create(context) {
    return {
      Program(node) {
        // Text given on standard input has no file, and so no place in the graph.
        if (!existsSync(context.filename)) return;
        const file = realpathSync(context.filename);
        if (!components.has(file)) placeComponents(file);
        const component = components.get(file);
        const selfImport = importsOf(file).includes(file);
        if (component.size < 2 && !selfImport) return;
        const path = cycleThrough(file, component)
          .map((m) => relative(context.cwd, m))
          .join(' → ');
        context.report({ node, messageId: 'cycle', data: { path } });
      },
    };
  },
};
