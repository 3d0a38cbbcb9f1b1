// The workspace endpoints: the document, the change log and the two action endpoints.
import { json, noContent, readJsonObject, Refusal } from '../http';
import type { SyncProtocol } from '../workspaces';
import type { Ctx, Route, ServiceContext } from '../context';

export function workspaceRoutes(service: ServiceContext): Route[] {
  const { requireUser, workspace } = service;

  async function postAction(ctx: Ctx, endpoint: SyncProtocol): Promise<Response> {
    const user = requireUser(ctx);
    const body = await readJsonObject(ctx.request);
    if (body.accountId !== user.id) throw new Refusal(409, 'Account changed', 'ACCOUNT_MISMATCH');
    return json(200, workspace(user.id).receive(body, endpoint));
  }

  return [
    {
      method: 'GET',
      pattern: /^\/api\/workspace$/,
      handler: (ctx) => {
        const user = requireUser(ctx);
        const ws = workspace(user.id);
        const token = ctx.url.searchParams.get('syncToken');
        if (token !== null && ws.isCurrentToken(token)) return noContent();
        return json(200, ws.served());
      },
    },
    {
      method: 'GET',
      pattern: /^\/api\/workspace\/changes$/,
      handler: (ctx) => {
        const user = requireUser(ctx);
        const changes = workspace(user.id).changes(ctx.url.searchParams.get('cursor'));
        return changes ? json(200, changes) : noContent();
      },
    },
    { method: 'POST', pattern: /^\/api\/workspace\/actions$/, handler: (ctx) => postAction(ctx, 'full') },
    { method: 'POST', pattern: /^\/api\/workspace\/sync\/actions$/, handler: (ctx) => postAction(ctx, 'incremental') },
  ];
}
