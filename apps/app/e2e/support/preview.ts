import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { serveBuild } from './server';

const appDir = fileURLToPath(new URL('../..', import.meta.url));

/**
 * Builds one development preview page (an HTML entry under src/, never part of the product
 * build) with the app's Vite config and serves it the way the shell serves the app.
 */
export async function servePreview(entry: string): Promise<{ url: string; close: () => Promise<void> }> {
  const out = mkdtempSync(join(tmpdir(), 'quorv-preview-'));
  await build({
    root: appDir,
    configFile: join(appDir, 'vite.config.ts'),
    logLevel: 'error',
    build: { outDir: out, emptyOutDir: true, rollupOptions: { input: join(appDir, entry) } },
  });
  return serveBuild(out);
}
