import { createHash, randomBytes, randomInt, randomUUID } from 'node:crypto';

/** base64url text without padding of `bytes` random bytes (32 bytes give 43 characters). */
export function randomToken(bytes = 32): string {
  return randomBytes(bytes).toString('base64url');
}

export function uuid(): string {
  return randomUUID();
}

/** Six decimal digits, leading zeros kept. */
export function sixDigitCode(): string {
  return String(randomInt(0, 1_000_000)).padStart(6, '0');
}

/** The S256 challenge of a verifier: base64url SHA-256 of its UTF-8 text. */
export function pkceChallenge(verifier: string): string {
  return createHash('sha256').update(verifier, 'utf8').digest('base64url');
}

/** How a device recognises a deleted account without the service naming it. */
export function accountDigest(accountId: string): string {
  return createHash('sha256').update(`quorvanel/account/v1/${accountId}`, 'utf8').digest('hex');
}

export const TOKEN_43 = /^[A-Za-z0-9_-]{43}$/;
