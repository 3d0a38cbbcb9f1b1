// A counter of the page's session: sign-out, account deletion and purges move it on, and every
// late sync step compares it before writing, so they always win over steps already under way.
let generation = 0;

export function sessionGeneration(): number {
  return generation;
}

export function nextSessionGeneration(): number {
  generation += 1;
  return generation;
}
