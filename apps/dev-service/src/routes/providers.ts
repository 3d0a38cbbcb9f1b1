// Sign-in and method linking through Google and Apple (a simulated provider page).
import { html, json, readJsonObject, redirect, Refusal, safeDestination, textField } from '../http';
import { randomToken, TOKEN_43 } from '../random';
import type { Route, ServiceContext } from '../context';

export function providersRoutes(service: ServiceContext): Route[] {
  const { accounts, providers, requireUser, signIn, addMethod, devChooserPage, userChoices, chosenUser } = service;

  function providerOf(name: string | undefined): 'google' | 'apple' {
    if ((name === 'google' || name === 'apple') && providers[name]) return name;
    throw new Refusal(404, 'This sign-in method is not available.');
  }

  /** Provider sign-ins waiting for the (simulated) provider page, by state. */
  const providerStates = new Map<
    string,
    { provider: 'google' | 'apple'; destination: string; marketingOptIn: boolean }
  >();

  return [
    {
      method: 'POST',
      pattern: /^\/auth\/(google|apple)\/start$/,
      handler: async (ctx, match) => {
        const provider = providerOf(match[1]);
        const body = await readJsonObject(ctx.request);
        if (!TOKEN_43.test(textField(body, 'challenge')))
          throw new Refusal(400, 'The sign-in request is not valid.', 'INVALID_REQUEST');
        const state = randomToken();
        providerStates.set(state, {
          provider,
          destination: safeDestination(body.destination, '/app/'),
          marketingOptIn: body.marketingOptIn === true,
        });
        return json(200, { loginURL: `${ctx.url.origin}/auth/${provider}/login?state=${state}` });
      },
    },
    {
      method: 'GET',
      pattern: /^\/auth\/(google|apple)\/login$/,
      handler: (ctx, match) => {
        const state = ctx.url.searchParams.get('state') ?? '';
        if (!providerStates.has(state)) throw new Refusal(400, 'This sign-in request has expired.');
        return devChooserPage(
          `Sign in with ${match[1]}`,
          userChoices(`/auth/${match[1]}/callback?state=${encodeURIComponent(state)}`),
        );
      },
    },
    {
      method: 'GET',
      pattern: /^\/auth\/(google|apple)\/callback$/,
      handler: (ctx) => {
        const state = ctx.url.searchParams.get('state') ?? '';
        const pending = providerStates.get(state);
        if (!pending) throw new Refusal(400, 'This sign-in request has expired.');
        providerStates.delete(state);
        const user = chosenUser(ctx.url, pending.provider);
        addMethod(user, pending.provider);
        signIn(ctx, user.id);
        return redirect(pending.destination);
      },
    },
    {
      method: 'POST',
      pattern: /^\/auth\/methods\/(google|apple)$/,
      handler: (ctx, match) => {
        const user = requireUser(ctx);
        const provider = providerOf(match[1]);
        const id = randomToken();
        const ticket = randomToken();
        accounts.linkTickets.set(id, { ticket, userId: user.id, method: provider });
        return json(200, { loginURL: `${ctx.url.origin}/auth/continue?id=${id}&ticket=${ticket}` });
      },
    },
    {
      method: 'GET',
      pattern: /^\/auth\/continue$/,
      handler: (ctx) => {
        const id = ctx.url.searchParams.get('id') ?? '';
        const link = accounts.linkTickets.get(id);
        if (!link || link.ticket !== ctx.url.searchParams.get('ticket')) {
          return html(400, '<!doctype html><meta charset="utf-8"><p>This link has expired.</p>');
        }
        accounts.linkTickets.delete(id);
        const user = accounts.users.get(link.userId);
        if (user && !user.deleted) addMethod(user, link.method);
        return html(
          200,
          '<!doctype html><meta charset="utf-8"><p>Sign-in method connected. You can return to Quorvanel.</p>',
        );
      },
    },
  ];
}
