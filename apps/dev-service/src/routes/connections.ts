// Connected applications: the consent page's calls and the list of connections.
import { json, noContent, readJsonObject, Refusal } from '../http';
import { randomToken, uuid } from '../random';
import type { Route, ServiceContext } from '../context';

export function connectionsRoutes(service: ServiceContext): Route[] {
  const { accounts, options, now, requireUser, currentSession } = service;

  return [
    {
      method: 'GET',
      pattern: /^\/auth\/mcp\/consent$/,
      handler: (ctx) => {
        const user = requireUser(ctx);
        const session = currentSession(ctx)!;
        const transaction = accounts.consent.get(ctx.url.searchParams.get('transaction') ?? '');
        if (!transaction)
          throw new Refusal(
            400,
            'This connection request has expired. Start connecting again from the app.',
            'CONSENT_EXPIRED',
          );
        const csrfToken = transaction.csrf.get(session.id) ?? randomToken();
        transaction.csrf.set(session.id, csrfToken);
        void user;
        return json(200, {
          clientName: transaction.clientName,
          clientId: transaction.clientId,
          scopes: [...transaction.scopes],
          csrfToken,
        });
      },
    },
    {
      method: 'POST',
      pattern: /^\/auth\/mcp\/consent$/,
      handler: async (ctx) => {
        const user = requireUser(ctx);
        const session = currentSession(ctx)!;
        const transaction = accounts.consent.get(ctx.url.searchParams.get('transaction') ?? '');
        if (!transaction)
          throw new Refusal(
            400,
            'This connection request has expired. Start connecting again from the app.',
            'CONSENT_EXPIRED',
          );
        const body = await readJsonObject(ctx.request);
        const expected = transaction.csrf.get(session.id);
        if (expected === undefined || body.csrfToken !== expected)
          throw new Refusal(403, 'This connection request is not valid.', 'CONSENT_INVALID');
        accounts.consent.delete(transaction.id);
        const target = new URL(transaction.redirectUri);
        if (body.approve === true) {
          const list = accounts.connections.get(user.id) ?? [];
          list.push({
            id: uuid(),
            clientName: transaction.clientName,
            scopes: [...transaction.scopes],
            createdAt: new Date(now()).toISOString(),
          });
          accounts.connections.set(user.id, list);
          target.searchParams.set('code', randomToken());
        } else {
          target.searchParams.set('error', 'access_denied');
        }
        return json(200, { redirectUrl: target.toString() });
      },
    },
    {
      method: 'GET',
      pattern: /^\/auth\/mcp\/connections$/,
      handler: (ctx) => {
        if (options.connectionsOffered === false) throw new Refusal(404, 'Not found');
        return json(200, structuredClone(accounts.connections.get(requireUser(ctx).id) ?? []));
      },
    },
    {
      method: 'DELETE',
      pattern: /^\/auth\/mcp\/connections\/([^/]+)$/,
      handler: (ctx, match) => {
        if (options.connectionsOffered === false) throw new Refusal(404, 'Not found');
        const user = requireUser(ctx);
        const id = decodeURIComponent(match[1] ?? '');
        const list = accounts.connections.get(user.id) ?? [];
        if (!list.some((app) => app.id === id)) throw new Refusal(404, 'This app is not connected.');
        accounts.connections.set(
          user.id,
          list.filter((app) => app.id !== id),
        );
        return noContent();
      },
    },
  ];
}
