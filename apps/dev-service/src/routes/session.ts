// The signed-in session: who it is, signing out, preferences and the offered sign-in methods.
import { clearCookie, json, noContent, readJsonObject, Refusal } from '../http';
import { SESSION_COOKIE, type Route, type ServiceContext } from '../context';

export function sessionRoutes(service: ServiceContext): Route[] {
  const { accounts, providers, requireUser, currentSession } = service;

  return [
    {
      method: 'GET',
      pattern: /^\/auth\/session$/,
      handler: (ctx) => {
        const user = requireUser(ctx);
        return json(200, {
          id: user.id,
          name: user.name,
          email: user.email,
          deletedAccountHashes: accounts.deletedDigests(),
        });
      },
    },
    {
      method: 'POST',
      pattern: /^\/auth\/logout$/,
      handler: (ctx) => {
        const session = currentSession(ctx);
        if (!session) throw new Refusal(401, 'You are not signed in.');
        accounts.sessions.delete(session.id);
        ctx.setCookies.push(clearCookie(SESSION_COOKIE, { httpOnly: true, secure: ctx.secure }));
        return noContent();
      },
    },
    {
      method: 'GET',
      pattern: /^\/auth\/preferences$/,
      handler: (ctx) => json(200, { marketingOptIn: requireUser(ctx).marketingOptIn }),
    },
    {
      method: 'PUT',
      pattern: /^\/auth\/preferences$/,
      handler: async (ctx) => {
        const user = requireUser(ctx);
        const body = await readJsonObject(ctx.request);
        if (typeof body.marketingOptIn !== 'boolean')
          throw new Refusal(400, 'marketingOptIn must be true or false.', 'INVALID_REQUEST');
        user.marketingOptIn = body.marketingOptIn;
        return json(200, { marketingOptIn: user.marketingOptIn });
      },
    },
    { method: 'GET', pattern: /^\/auth\/providers$/, handler: () => json(200, { ...providers }) },
    {
      method: 'GET',
      pattern: /^\/auth\/methods$/,
      handler: (ctx) => json(200, { methods: [...requireUser(ctx).methods] }),
    },
  ];
}
