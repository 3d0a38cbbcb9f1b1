/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { fileURLToPath } from 'node:url';

// The shell serves the build under app://localhost; scripts and styles live under /spa-assets/,
// static files (fonts, icons, appearance script) under /spa-public/. The kit gallery page is part
// and the store harness are part of development builds only (`--mode gallery`), never of the bundle the shell embeds.
export default defineConfig(({ mode }) => ({
  base: '/',
  plugins: [react(), tailwindcss()],
  resolve: { alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) } },
  publicDir: 'public',
  build: {
    outDir: fileURLToPath(new URL('../../renderer', import.meta.url)),
    emptyOutDir: true,
    assetsDir: 'spa-assets',
    sourcemap: false,
    rollupOptions:
      mode === 'gallery'
        ? {
            input: {
              index: fileURLToPath(new URL('./index.html', import.meta.url)),
              gallery: fileURLToPath(new URL('./gallery.html', import.meta.url)),
              storeHarness: fileURLToPath(new URL('./store-harness.html', import.meta.url)),
              noteHarness: fileURLToPath(new URL('./note-harness.html', import.meta.url)),
            },
          }
        : undefined,
  },
  test: {
    environment: 'node',
    setupFiles: ['./vitest.setup.ts'],
    passWithNoTests: true,
    // Above the 5 s wait of the DOM queries, so a failing wait reports its own message.
    testTimeout: 15_000,
    projects: [
      { extends: true, test: { name: 'unit', include: ['src/**/*.test.{ts,tsx}'], exclude: ['src/**/*.gc.test.ts'] } },
      // Tests that force a full garbage collection get the collector exposed.
      { extends: true, test: { name: 'gc', include: ['src/**/*.gc.test.ts'], execArgv: ['--expose-gc'] } },
    ],
  },
}));
