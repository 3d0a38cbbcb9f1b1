// What a connected application may do, in the words and the order the user reads them.

export const scopeTexts: readonly (readonly [string, string])[] = [
  ['tasks:read', 'View your tasks, lists, and progress'],
  ['tasks:write', 'Create and change your tasks'],
  ['offline_access', 'Stay connected for up to 30 days'],
];

const position = new Map(scopeTexts.map(([scope], index) => [scope, index]));
const texts = new Map(scopeTexts);

export const scopeLabel = (scope: string): string => texts.get(scope) ?? scope;

/** Unknown scopes first (they are the surprising ones), then the known ones in table order. */
export function orderScopes(scopes: readonly string[]): string[] {
  const rank = (scope: string) => position.get(scope) ?? -1;
  return [...scopes].sort((a, b) => rank(a) - rank(b));
}
