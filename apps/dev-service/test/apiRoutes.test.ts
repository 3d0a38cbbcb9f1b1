// The route allow-list is written twice: in the shell, which refuses any other request, and in the
// stand-in for the shell that the web application's tests run against. This test reads the shell's
// table from its source and fails when the two differ, so a route added on one side only shows.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { API_ROUTE_RULES } from '../src/desktopShell';

const shellRules = new URL('../../../shell/src/transport/api_rules.cpp', import.meta.url);

/** The shell's rules in table order: rule(R"(pattern)", {"METHOD", ...}). */
function rulesIn(source: string): { pattern: string; flags: string; methods: string[] }[] {
  return [...source.matchAll(/rule\(R"\((.*?)\)",\s*\{([^}]*)\}\)/g)].map(([, pattern, methods]) => ({
    // Both sides use the ECMAScript grammar: compiled here, the pattern spells its source as a literal does.
    pattern: new RegExp(pattern!).source,
    flags: '',
    methods: [...methods!.matchAll(/"([^"]*)"/g)].map(([, method]) => method!),
  }));
}

describe('the route allow-list', () => {
  it('is the shell’s, rule for rule and in the same order', () => {
    const shell = rulesIn(readFileSync(shellRules, 'utf8'));
    const standIn = API_ROUTE_RULES.map(({ pattern, methods }) => ({
      pattern: pattern.source,
      flags: pattern.flags,
      methods: [...methods],
    }));
    expect(shell.length).toBeGreaterThan(0);
    expect(standIn).toEqual(shell);
  });
});
