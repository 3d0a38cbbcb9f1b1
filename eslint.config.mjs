// ESLint for the web workspaces: the recommended JavaScript and TypeScript rules, the rules of
// hooks, and the layering of the web application as import rules (dependencies point down:
// screens -> app -> ui -> store -> domain; store -> api -> desktop-contracts).
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

const APP = 'apps/app/src';

/** Import patterns that reach a folder of the web application, by alias or by a relative path. */
function folders(...names) {
  return names.flatMap((name) => [`@/${name}`, `@/${name}/*`, `**/${name}`, `**/${name}/*`]);
}

/** A layer may not import the folders above it. */
function layer(name, forbidden, message, extra = {}) {
  return {
    files: [`${APP}/${name}/**/*.{ts,tsx}`],
    rules: {
      '@typescript-eslint/no-restricted-imports': [
        'error',
        { patterns: [{ group: forbidden, message, ...extra }] },
      ],
    },
  };
}

const PAGES = ['app', 'screens', 'panels', 'account', 'update', 'mainPages'];

export default tseslint.config(
  {
    ignores: ['**/node_modules/**', 'renderer/**', 'out/**', '**/dist/**', 'shell/**', '**/*.js', '**/*.cjs', '**/*.mjs'],
  },
  {
    files: ['**/*.{ts,tsx}'],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    plugins: { 'react-hooks': reactHooks },
    rules: {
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
  {
    ...layer('ui', folders('api', 'desktop-contracts', ...PAGES), 'ui/ holds widgets shared by the app frame and the screens: no page, no service call.'),
    // The kit's gallery is a page of its own (development builds only) that shows the widgets in the app's themes.
    ignores: [`${APP}/ui/gallery/**`],
  },
  {
    ...layer('app', folders('screens', 'mainPages'), 'app/ never imports screens/: shared widgets live in ui/, pages reach the router from the entry.'),
    ignores: [`${APP}/app/**/*.test.{ts,tsx}`],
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
      'no-restricted-properties': [
        'error',
        { object: 'window', property: 'quorvDesktop', message: 'Screens reach the desktop shell through app hooks.' },
        { object: 'globalThis', property: 'quorvDesktop', message: 'Screens reach the desktop shell through app hooks.' },
      ],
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
