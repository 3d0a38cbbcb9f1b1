// Structural sharing: unchanged parts of a new value keep the identity of the old ones, so
// memoised screens skip work when a live result changes elsewhere.
const MAX_DEPTH = 500;

function isPlainArray(value: unknown): value is unknown[] {
  return Array.isArray(value) && value.length === Object.keys(value).length;
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (Object.prototype.toString.call(value) !== '[object Object]') return false;
  const ctor = (value as { constructor?: unknown }).constructor;
  if (ctor === undefined) return true;
  const proto = (ctor as { prototype?: unknown }).prototype;
  return typeof proto === 'object' && proto !== null && Object.prototype.hasOwnProperty.call(proto, 'isPrototypeOf');
}

export function replaceEqualDeep<T>(a: unknown, b: T, depth = 0): T {
  if (a === b) return a as T;
  if (depth > MAX_DEPTH) return b;
  const arrays = isPlainArray(a) && isPlainArray(b);
  if (!arrays && !(isPlainObject(a) && isPlainObject(b))) return b;

  const prev = a as Record<string | number, unknown>;
  const next = b as Record<string | number, unknown>;
  const keys: (string | number)[] = arrays ? [...(b as unknown[]).keys()] : Object.keys(next);
  const prevSize = arrays ? (a as unknown[]).length : Object.keys(prev).length;
  const out = (arrays ? new Array((b as unknown[]).length) : {}) as Record<string | number, unknown>;
  let kept = 0;
  for (const key of keys) {
    const x = prev[key];
    const y = next[key];
    const had = arrays ? (key as number) < (a as unknown[]).length : Object.prototype.hasOwnProperty.call(prev, key);
    if (x === y) {
      out[key] = x;
      if (had) kept += 1;
    } else if (x === null || y === null || typeof x !== 'object' || typeof y !== 'object') {
      out[key] = y;
    } else {
      const shared = replaceEqualDeep(x, y, depth + 1);
      out[key] = shared;
      if (shared === x) kept += 1;
    }
  }
  return (prevSize === keys.length && kept === prevSize ? a : out) as T;
}
