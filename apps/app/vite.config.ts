/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { fileURLToPath } from 'node:url';

const APP_PAGE = fileURLToPath(new URL('./index.html', import.meta.url));

/**
 * The list is the screen the main window opens on: its lazily loaded chunk (and what it imports)
 * is fetched with the entry instead of after it, which saves a round trip before the first render.
 */
function preloadListChunk(): Plugin {
  return {
    name: 'preload-list-chunk',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(html, { bundle, filename }) {
        // Only the application's page shows the list; preview pages of single screens have no list chunk.
        if (!bundle || filename !== APP_PAGE) return html;
        const chunks = Object.values(bundle).filter((item) => item.type === 'chunk');
        const list = chunks.find(
          (chunk) => !chunk.isEntry && chunk.moduleIds.some((id) => id.endsWith('/src/screens/ListPage.tsx')),
        );
        if (!list) throw new Error('The list screen has no chunk of its own to preload');
        const entry = chunks.find((chunk) => chunk.isEntry);
        const loaded = new Set([entry?.fileName, ...(entry?.imports ?? [])]);
        const files = [list.fileName, ...list.imports].filter((file) => !loaded.has(file));
        return [...new Set(files)].map((file) => ({
          tag: 'link',
          attrs: { rel: 'modulepreload', crossorigin: true, href: `/${file}` },
          injectTo: 'head' as const,
        }));
      },
    },
  };
}

/**
 * The entry and the chunks it starts with are left to first-frame.js, which starts them once the
 * picture of the list it shows has been painted. A module in the page, or a module preload, is
 * compiled as it arrives, and even fetching them keeps the page's only thread busy: the picture
 * would wait for all of it. So they stand in an inert template until the script starts them.
 */
function entryStartedByFirstFrame(): Plugin {
  return {
    name: 'entry-started-by-first-frame',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(html, { filename }) {
        if (filename !== APP_PAGE) return html;
        const entry = /<script type="module" crossorigin src="([^"]+)"><\/script>/;
        const match = entry.exec(html);
        if (!match || !html.includes('/spa-public/first-frame.js')) {
          throw new Error('The page has no entry script, or nothing to start it');
        }
        const preload = /\s*(<link rel="modulepreload" crossorigin href="[^"]+">)/g;
        const chunks = [...html.matchAll(preload)].map((found) => found[1]).join('');
        const start = `<link rel="modulepreload" crossorigin href="${match[1]}" data-entry>${chunks}`;
        return html.replace(preload, '').replace(entry, `<template data-entry>${start}</template>`);
      },
    },
  };
}

// The shell serves the build under app://localhost; scripts and styles live under /spa-assets/,
// static files (fonts, icons, appearance script) under /spa-public/. The kit gallery page is part
// and the store harness are part of development builds only (`--mode gallery`), never of the bundle the shell embeds.
export default defineConfig(({ mode }) => ({
  base: '/',
  plugins: [react(), tailwindcss(), preloadListChunk(), entryStartedByFirstFrame()],
  resolve: { alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) } },
  publicDir: 'public',
  build: {
    outDir: fileURLToPath(new URL('../../renderer', import.meta.url)),
    emptyOutDir: true,
    assetsDir: 'spa-assets',
    sourcemap: false,
    rollupOptions: {
      input: {
        index: APP_PAGE,
        // The shell's panels load these under /app/quick-add and /app/mini-focus.
        quickAdd: fileURLToPath(new URL('./app/quick-add.html', import.meta.url)),
        miniFocus: fileURLToPath(new URL('./app/mini-focus.html', import.meta.url)),
        ...(mode === 'gallery' && {
          gallery: fileURLToPath(new URL('./gallery.html', import.meta.url)),
          storeHarness: fileURLToPath(new URL('./store-harness.html', import.meta.url)),
          noteHarness: fileURLToPath(new URL('./note-harness.html', import.meta.url)),
        }),
      },
    },
  },
  test: {
    environment: 'node',
    setupFiles: ['./vitest.setup.ts'],
    passWithNoTests: true,
    // Above the 15 s wait of the DOM queries, so a failing wait reports its own message, and with
    // room for a busy machine: beside a second test run at a load of nine processes a core,
    // component tests took up to 22 s; a hang still fails by name within a minute.
    testTimeout: 60_000,
    projects: [
      {
        extends: true,
        test: { name: 'unit', include: ['src/**/*.test.{ts,tsx}'], exclude: ['src/**/*.gc.test.ts'] },
      },
      // Tests that force a full garbage collection get the collector exposed. Their heap snapshots
      // take seconds of a whole core each: they run after the other files, one at a time, so they
      // neither starve the rest nor get starved by them.
      {
        extends: true,
        test: {
          name: 'gc',
          include: ['src/**/*.gc.test.ts'],
          execArgv: ['--expose-gc'],
          sequence: { groupOrder: 1 },
          fileParallelism: false,
        },
      },
    ],
  },
}));
