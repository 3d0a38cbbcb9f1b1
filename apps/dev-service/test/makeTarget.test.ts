// `make dev-service`, the command both READMEs give, starts a service that answers.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect, it } from 'vitest';

const repoRoot = fileURLToPath(new URL('../../..', import.meta.url));

it('make dev-service serves the API on the port it reports', async () => {
  const dir = await mkdtemp(join(tmpdir(), 'quorv-make-dev-service-'));
  const readyFile = join(dir, 'ready.json');
  // The dependencies are in place already (-o deps): the test checks the recipe, not the installer.
  const make = spawn(
    'make',
    ['-s', '-o', 'deps', 'dev-service', `DEV_SERVICE_ARGS=--http --port 0 --ready-file ${readyFile}`],
    { cwd: repoRoot, detached: true, stdio: ['ignore', 'pipe', 'pipe'] },
  );
  let output = '';
  make.stdout.on('data', (chunk: Buffer) => (output += chunk.toString()));
  make.stderr.on('data', (chunk: Buffer) => (output += chunk.toString()));
  let exited = false;
  const exit = once(make, 'exit').then(() => (exited = true));
  try {
    let ready: { origin: string } | undefined;
    while (!ready && !exited) {
      ready = await readFile(readyFile, 'utf8').then(
        (text) => JSON.parse(text) as { origin: string },
        () => undefined,
      );
      if (!ready) await new Promise((resolve) => setTimeout(resolve, 100));
    }
    expect(ready, output).toBeDefined();
    expect(output).toContain(`dev service listening on ${ready!.origin}`);
    const reply = await fetch(`${ready!.origin}/auth/providers`);
    expect(reply.status).toBe(200);
    expect(await reply.json()).toEqual({ google: true, apple: true, email: true });
  } finally {
    // make, npx and the service form one process group of their own.
    if (!exited) process.kill(-make.pid!, 'SIGTERM');
    await exit;
    await rm(dir, { recursive: true, force: true });
  }
}, 60_000);
