// Sign-in and method linking by an emailed code.
import { json, readJsonObject, Refusal, safeDestination, textField } from '../http';
import { pkceChallenge, sixDigitCode, TOKEN_43, uuid } from '../random';
import type { Ctx, Route, ServiceContext } from '../context';

const EMAIL_CODE_TTL_MS = 10 * 60 * 1000;
const MAX_CODE_FAILURES = 5;

export function emailRoutes(service: ServiceContext): Route[] {
  const { accounts, providers, now, resendAfter, requireUser, signIn, addMethod } = service;

  function requestEmailCode(ctx: Ctx, body: Record<string, unknown>, linkUserId?: string): Response {
    if (!providers.email) throw new Refusal(404, 'Email sign-in is not available.');
    const email = textField(body, 'email').trim();
    if (!/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(email))
      throw new Refusal(400, 'Enter a valid email address.', 'INVALID_EMAIL');
    const challenge = textField(body, 'challenge');
    if (!TOKEN_43.test(challenge)) throw new Refusal(400, 'The sign-in request is not valid.', 'INVALID_REQUEST');
    const key = email.toLowerCase();
    const last = accounts.lastCodeRequest.get(key);
    if (last !== undefined && now() - last < resendAfter * 1000) {
      const wait = Math.ceil((resendAfter * 1000 - (now() - last)) / 1000);
      throw new Refusal(429, 'Wait a moment before asking for another code.', 'RATE_LIMITED', {
        headers: { 'Retry-After': String(wait) },
      });
    }
    accounts.lastCodeRequest.set(key, now());
    const ticket = {
      id: uuid(),
      email,
      challenge,
      code: sixDigitCode(),
      expiresAt: now() + EMAIL_CODE_TTL_MS,
      destination: linkUserId ? '/app/settings' : safeDestination(body.destination, '/app/'),
      marketingOptIn: !linkUserId && body.marketingOptIn === true,
      failures: 0,
      ...(linkUserId ? { linkUserId } : {}),
    };
    accounts.emailTickets.set(ticket.id, ticket);
    accounts.mailbox.push({ to: email, code: ticket.code, ticketId: ticket.id });
    return json(200, { id: ticket.id, resendAfter });
  }

  return [
    {
      method: 'POST',
      pattern: /^\/auth\/email\/request$/,
      handler: async (ctx) => requestEmailCode(ctx, await readJsonObject(ctx.request)),
    },
    {
      method: 'POST',
      pattern: /^\/auth\/methods\/email$/,
      handler: async (ctx) => {
        const user = requireUser(ctx);
        return requestEmailCode(ctx, await readJsonObject(ctx.request), user.id);
      },
    },
    {
      method: 'POST',
      pattern: /^\/auth\/email\/verify$/,
      handler: async (ctx) => {
        const body = await readJsonObject(ctx.request);
        const ticket = accounts.emailTickets.get(textField(body, 'id'));
        if (!ticket || ticket.expiresAt <= now()) {
          if (ticket) accounts.emailTickets.delete(ticket.id);
          throw new Refusal(400, 'This code has expired. Request a new one.', 'CODE_EXPIRED');
        }
        const verifier = textField(body, 'verifier');
        const code = textField(body, 'code');
        if (pkceChallenge(verifier) !== ticket.challenge || code !== ticket.code) {
          ticket.failures += 1;
          if (ticket.failures >= MAX_CODE_FAILURES) accounts.emailTickets.delete(ticket.id);
          throw new Refusal(400, 'That code is not correct.', 'INVALID_CODE');
        }
        accounts.emailTickets.delete(ticket.id);
        if (ticket.linkUserId) {
          const user = requireUser(ctx);
          if (user.id !== ticket.linkUserId) throw new Refusal(409, 'Account changed', 'ACCOUNT_MISMATCH');
          addMethod(user, 'email');
          return json(200, { destination: ticket.destination });
        }
        const user =
          accounts.userByEmail(ticket.email) ??
          accounts.createUser({
            email: ticket.email,
            name: ticket.email.split('@')[0] ?? 'User',
            methods: ['email'],
            marketingOptIn: ticket.marketingOptIn,
          });
        addMethod(user, 'email');
        signIn(ctx, user.id);
        return json(200, { destination: ticket.destination });
      },
    },
  ];
}
