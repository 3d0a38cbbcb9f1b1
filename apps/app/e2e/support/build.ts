import { execFileSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const appDir = fileURLToPath(new URL('../..', import.meta.url));

// Builds the web application once per test run, in development mode so the kit gallery is in it.
export default function setup({ provide }: { provide: (key: 'buildDir', value: string) => void }) {
  const out = mkdtempSync(join(tmpdir(), 'quorv-e2e-'));
  execFileSync('npx', ['vite', 'build', '--mode', 'gallery', '--outDir', out, '--logLevel', 'error'], {
    cwd: appDir,
    stdio: 'inherit',
  });
  provide('buildDir', out);
}

declare module 'vitest' {
  export interface ProvidedContext {
    buildDir: string;
  }
}
