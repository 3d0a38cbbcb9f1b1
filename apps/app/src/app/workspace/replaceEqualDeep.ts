// Structural sharing: unchanged parts of a new value keep the identity of the old ones, so
// memoised screens skip work when a live result changes elsewhere. It runs over the whole
// workspace view on every committed change, so it allocates nothing for the parts that are equal:
// no key lists or iterators, and a new container only once a difference is found in it.
const MAX_DEPTH = 500;
const hasOwn = (value: object, key: PropertyKey) => Object.prototype.hasOwnProperty.call(value, key);

function isPlainArray(value: unknown): value is unknown[] {
  return Array.isArray(value) && value.length === Object.keys(value).length;
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (Object.prototype.toString.call(value) !== '[object Object]') return false;
  const ctor = (value as { constructor?: unknown }).constructor;
  if (ctor === undefined) return true;
  const proto = (ctor as { prototype?: unknown }).prototype;
  return typeof proto === 'object' && proto !== null && hasOwn(proto, 'isPrototypeOf');
}

function share(x: unknown, y: unknown, depth: number): unknown {
  if (x === y) return x;
  if (x === null || y === null || typeof x !== 'object' || typeof y !== 'object') return y;
  return replaceEqualDeep(x, y, depth + 1);
}

function shareArray(prev: unknown[], next: unknown[], depth: number): unknown[] {
  let out: unknown[] | undefined;
  for (let i = 0; i < next.length; i += 1) {
    const shared = i < prev.length ? share(prev[i], next[i], depth) : next[i];
    // The entries before the first difference are the old ones.
    if (!out && (i >= prev.length || shared !== prev[i])) out = prev.slice(0, i);
    if (out) out.push(shared);
  }
  return out ?? (prev.length === next.length ? prev : prev.slice(0, next.length));
}

function shareObject(prev: Record<string, unknown>, next: Record<string, unknown>, depth: number) {
  let out: Record<string, unknown> | undefined;
  let size = 0;
  for (const key in next) {
    if (!hasOwn(next, key)) continue;
    size += 1;
    const had = hasOwn(prev, key);
    const shared = had ? share(prev[key], next[key], depth) : next[key];
    if (!out && (!had || shared !== prev[key])) {
      // The keys before the first difference, in the new value's order, with the old values.
      out = {};
      for (const before in next) {
        if (before === key) break;
        if (hasOwn(next, before)) out[before] = prev[before];
      }
    }
    if (out) out[key] = shared;
  }
  if (out) return out;
  let prevSize = 0;
  for (const key in prev) if (hasOwn(prev, key)) prevSize += 1;
  if (prevSize === size) return prev;
  // Only keys were removed: the remaining ones keep their old values.
  out = {};
  for (const key in next) if (hasOwn(next, key)) out[key] = prev[key];
  return out;
}

export function replaceEqualDeep<T>(a: unknown, b: T, depth = 0): T {
  if (a === b) return a as T;
  if (depth > MAX_DEPTH) return b;
  if (isPlainArray(a) && isPlainArray(b)) return shareArray(a, b, depth) as T;
  if (isPlainObject(a) && isPlainObject(b)) return shareObject(a, b as Record<string, unknown>, depth) as T;
  return b;
}
