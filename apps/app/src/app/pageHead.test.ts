// The application's page head against the style sheets it serves.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';

const read = (path: string) => readFileSync(new URL(path, import.meta.url), 'utf8');
const page = read('../../index.html');
const tokens = read('../ui/tokens.css');

describe('the page head', () => {
  it('preloads exactly the typefaces the style sheet declares, as fonts', () => {
    const declared = [...tokens.matchAll(/@font-face\s*{[^}]*src:\s*url\('([^']+)'\)/g)].map((m) => m[1]);
    const preloads = [...page.matchAll(/<link rel="preload" ([^>]*)>/g)].map((m) => m[1] ?? '');
    expect(declared.length).toBeGreaterThan(0);
    expect(preloads.map((attrs) => /href="([^"]+)"/.exec(attrs)?.[1]).sort()).toEqual([...declared].sort());
    // A font preload without CORS mode is fetched twice: the face's own request would not use it.
    for (const attrs of preloads) expect(attrs).toMatch(/as="font".*crossorigin/);
  });
});
