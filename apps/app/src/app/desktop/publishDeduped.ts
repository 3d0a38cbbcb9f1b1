// The main window publishes its state to the shell for the panels; a value deep-equal to the last
// one sent is not sent again, so live queries that fire for unrelated writes cost nothing.

function deepEqual(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const keysA = Object.keys(a);
  const keysB = Object.keys(b);
  if (keysA.length !== keysB.length) return false;
  return keysA.every(
    (key) =>
      Object.prototype.hasOwnProperty.call(b, key) &&
      deepEqual((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key]),
  );
}

/** A sender that skips a value deep-equal to the last one it sent. */
export function publishDeduped<T>(send: (value: T) => void): (value: T) => void {
  let sent = false;
  let last: T | undefined;
  return (value: T) => {
    if (sent && deepEqual(last, value)) return;
    sent = true;
    last = value;
    send(value);
  };
}
