// A throwaway certificate authority and a loopback server certificate, made at
// test time with the system's openssl; nothing is installed or trusted globally.
import { execFile } from 'node:child_process';
import { createHash, X509Certificate } from 'node:crypto';
import { mkdtemp, readFile, rm, writeFile, chmod } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);

export interface TestCertificates {
  dir: string;
  /** PEM of the CA certificate: what a client must trust. */
  caCert: string;
  caCertPath: string;
  /** PEM key and certificate of the server (127.0.0.1, ::1 and localhost). */
  key: string;
  cert: string;
  /** base64 SHA-256 of the server key's SPKI: what Chromium's --ignore-certificate-errors-spki-list takes. */
  spkiHash: string;
  cleanup(): Promise<void>;
}

export async function createTestCertificates(dir?: string, validDays = 2): Promise<TestCertificates> {
  const target = dir ?? (await mkdtemp(join(tmpdir(), 'quorv-dev-ca-')));
  await chmod(target, 0o700);
  const path = (name: string) => join(target, name);
  const days = String(validDays);
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  await run('openssl', [
    'req',
    '-x509',
    ...ec,
    '-keyout',
    path('ca.key'),
    '-out',
    path('ca.pem'),
    '-days',
    days,
    '-subj',
    '/CN=Quorvanel throwaway test CA',
    '-addext',
    'basicConstraints=critical,CA:TRUE',
    '-addext',
    'keyUsage=critical,keyCertSign,cRLSign',
  ]);
  await run('openssl', [
    'req',
    ...ec,
    '-keyout',
    path('server.key'),
    '-out',
    path('server.csr'),
    '-subj',
    '/CN=localhost',
  ]);
  await writeFile(
    path('server.ext'),
    'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost\n',
  );
  await run('openssl', [
    'x509',
    '-req',
    '-in',
    path('server.csr'),
    '-CA',
    path('ca.pem'),
    '-CAkey',
    path('ca.key'),
    '-CAcreateserial',
    '-out',
    path('server.pem'),
    '-days',
    days,
    '-extfile',
    path('server.ext'),
  ]);
  // The CA key has done its job; nothing can sign with it afterwards.
  await rm(path('ca.key'), { force: true });
  const [caCert, key, cert] = await Promise.all([
    readFile(path('ca.pem'), 'utf8'),
    readFile(path('server.key'), 'utf8'),
    readFile(path('server.pem'), 'utf8'),
  ]);
  const spki = new X509Certificate(cert).publicKey.export({ type: 'spki', format: 'der' });
  return {
    spkiHash: createHash('sha256').update(spki).digest('base64'),
    dir: target,
    caCert,
    caCertPath: path('ca.pem'),
    key,
    cert,
    cleanup: () => rm(target, { recursive: true, force: true }),
  };
}
