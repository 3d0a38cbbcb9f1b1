// Local runs: `npx tsx apps/dev-service/src/cli.ts [--port 8787] [--host 127.0.0.1] [--http]
// [--tls-dir DIR] [--protocol incremental|full] [--shared-passes] [--user NAME] [--static DIR]`.
// With --static the built web application (renderer/) is served on the same origin. --control
// turns on the control calls over HTTP with a fresh token; --ready-file writes {origin, caCertPath,
// controlToken} as JSON once the service listens, for scripts that start it on port 0.
import { randomBytes } from 'node:crypto';
import { writeFile } from 'node:fs/promises';
import { parseArgs } from 'node:util';
import { createDevService } from './service';
import { listen } from './server';
import { createTestCertificates } from './tls';

const { values } = parseArgs({
  options: {
    port: { type: 'string', default: '8787' },
    host: { type: 'string', default: '127.0.0.1' },
    http: { type: 'boolean', default: false },
    'tls-dir': { type: 'string' },
    protocol: { type: 'string', default: 'incremental' },
    'shared-passes': { type: 'boolean', default: false },
    user: { type: 'string', multiple: true, default: ['Dev User'] },
    static: { type: 'string' },
    control: { type: 'boolean', default: false },
    'ready-file': { type: 'string' },
  },
});

if (values.protocol !== 'incremental' && values.protocol !== 'full') {
  console.error('--protocol must be incremental or full');
  process.exit(2);
}
const port = Number(values.port);
if (!Number.isInteger(port) || port < 0 || port > 65535) {
  console.error('--port must be a port number');
  process.exit(2);
}

const controlToken = values.control ? randomBytes(24).toString('base64url') : undefined;
const service = createDevService({
  protocol: values.protocol,
  ...(values['shared-passes'] ? { focusSyncVersion: 1 } : {}),
  ...(values.static !== undefined ? { staticDir: values.static } : {}),
  ...(controlToken !== undefined ? { controlToken } : {}),
});
for (const name of values.user ?? []) {
  const user = service.control.createUser({
    name,
    email: `${name.toLowerCase().replace(/[^a-z0-9]+/g, '.')}@example.test`,
  });
  console.log(`user ${user.name} <${user.email}> ${user.id}`);
}

const certificates = values.http ? undefined : await createTestCertificates(values['tls-dir']);
const server = await listen(service, {
  host: values.host,
  port,
  ...(certificates ? { tls: { key: certificates.key, cert: certificates.cert } } : {}),
});
console.log(`dev service listening on ${server.origin}`);
if (certificates) console.log(`trust this throwaway CA for it: ${certificates.caCertPath}`);
if (controlToken) console.log(`control token: ${controlToken}`);
if (values['ready-file']) {
  const ready = {
    origin: server.origin,
    caCertPath: certificates?.caCertPath ?? null,
    controlToken: controlToken ?? null,
  };
  await writeFile(values['ready-file'], `${JSON.stringify(ready)}\n`, { mode: 0o600 });
}

const stop = async () => {
  await server.close();
  if (certificates && !values['tls-dir']) await certificates.cleanup();
  process.exit(0);
};
process.on('SIGINT', () => void stop());
process.on('SIGTERM', () => void stop());
