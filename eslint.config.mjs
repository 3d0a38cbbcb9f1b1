// ESLint for the web workspaces: the recommended JavaScript and TypeScript rules, the rules of
// hooks, the layering of the web application as import rules (dependencies point down:
// screens -> account, panels -> app -> update -> ui -> store -> domain; store -> api ->
// desktop-contracts), and no import cycle among the project's modules.
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';
import importCycles from './eslint-rules/import-cycles.mjs';

const APP = 'apps/app/src';

/** Import patterns that reach a folder of the web application, by alias or by a relative path. */
function folders(...names) {
  return names.flatMap((name) => [`@/${name}`, `@/${name}/*`, `**/${name}`, `**/${name}/*`]);
}

/**
 * A dynamic import() of one of the folders named in `patterns` (its "@/name" entries), which the
 * import rule does not look at. The "/" is written \x2F: selectors end their pattern at a slash.
 */
function dynamicImportOf(patterns) {
  const names = patterns.filter((p) => /^@\/[^*]+$/.test(p)).map((p) => p.slice(2));
  return `ImportExpression[source.value=/(^|\\x2F)(${names.join('|')})(\\x2F|$)/]`;
}

/** A layer may not import the folders above it, statically or with import(). */
function layer(name, forbidden, message, extra = {}) {
  return {
    files: [`${APP}/${name}/**/*.{ts,tsx}`],
    rules: {
      '@typescript-eslint/no-restricted-imports': [
        'error',
        { patterns: [{ group: forbidden, message, ...extra }] },
      ],
      'no-restricted-syntax': ['error', { selector: dynamicImportOf(forbidden), message }],
    },
  };
}

const PAGES = ['app', 'screens', 'panels', 'account', 'update', 'mainPages', 'windowPages'];

/** Pages reach the desktop shell through the app's desktop wiring, never through the window's globals. */
function noBridgeGlobal(message) {
  return [
    'error',
    { object: 'window', property: 'quorvDesktop', message },
    { object: 'globalThis', property: 'quorvDesktop', message },
  ];
}

export default tseslint.config(
  {
    ignores: ['**/node_modules/**', 'renderer/**', 'out/**', '**/dist/**', 'shell/**', '**/*.js', '**/*.cjs', '**/*.mjs'],
  },
  {
    files: ['**/*.{ts,tsx}'],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    plugins: { 'react-hooks': reactHooks, quorvanel: { rules: { 'import-cycles': importCycles } } },
    rules: {
      'quorvanel/import-cycles': 'error',
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'warn',
      // An unused argument keeps a signature readable (a handler's event, a step's context).
      '@typescript-eslint/no-unused-vars': ['error', { args: 'none', ignoreRestSiblings: true, caughtErrors: 'none' }],
    },
  },
  layer(
    'domain',
    [...folders('store', 'api', 'desktop-contracts', 'testing', 'ui', ...PAGES), 'react', 'react-dom', 'react-dom/*', 'dexie', 'dexie-*', '@tanstack/*', 'radix-ui', '@tiptap/*', 'lucide-react'],
    'The domain is pure: it imports nothing of the other folders, no framework and no database.',
  ),
  layer('desktop-contracts', folders('store', 'api', 'testing', 'ui', ...PAGES), 'The bridge contract imports only domain records.'),
  layer('api', folders('store', 'testing', 'ui', ...PAGES), 'api/ sits under the store: it imports only the bridge contract and the domain.'),
  layer('store', folders('ui', ...PAGES), 'The store sits under the UI: it imports only api/, the bridge contract and the domain.'),
  layer('ui', folders('api', 'desktop-contracts', ...PAGES), 'ui/ holds widgets shared by the app frame and the screens: no page, no service call.'),
  layer(
    'update',
    folders('app', 'screens', 'panels', 'account', 'mainPages', 'windowPages'),
    'update/ sits under the app frame that shows its banner: it imports no page and nothing of app/.',
  ),
  {
    ...layer(
      'app',
      folders('screens', 'panels', 'account', 'mainPages', 'windowPages'),
      'app/ imports no page: shared widgets live in ui/, each window’s pages come from the entry.',
    ),
    ignores: [`${APP}/app/**/*.test.{ts,tsx}`],
  },
  layer('panels', folders('screens', 'account', 'update', 'mainPages', 'windowPages'), 'A panel’s page imports no other window’s pages.'),
  // Their tests may borrow a screen's fixtures and put a fake bridge in place.
  {
    ...layer('account', folders('screens', 'panels', 'update', 'mainPages', 'windowPages'), 'Account pages import no other window’s or screen’s pages.'),
    ignores: [`${APP}/account/**/*.test.{ts,tsx}`],
  },
  {
    files: [`${APP}/account/**/*.{ts,tsx}`],
    ignores: [`${APP}/account/**/*.test.{ts,tsx}`],
    rules: { 'no-restricted-properties': noBridgeGlobal('Account pages reach the desktop shell through the app’s desktop wiring.') },
  },
  {
    files: [`${APP}/screens/**/*.{ts,tsx}`],
    rules: {
      '@typescript-eslint/no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              group: folders('api', 'desktop-contracts'),
              allowTypeImports: true,
              message: 'Screens reach the service and the desktop shell through store or app hooks.',
            },
          ],
        },
      ],
      'no-restricted-properties': noBridgeGlobal('Screens reach the desktop shell through app hooks.'),
    },
  },
  {
    files: ['apps/dev-service/**/*.ts'],
    rules: {
      '@typescript-eslint/no-restricted-imports': [
        'error',
        { patterns: [{ group: ['**/app/src', '**/app/src/*'], message: 'Import the web application by its package name, @quorvanel/app/….' }] },
      ],
    },
  },
);
