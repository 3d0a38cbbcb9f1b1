// The desktop sign-in: started by the app, finished in the browser, exchanged for a session.
import { clearCookie, json, noContent, readJsonObject, redirect, Refusal, setCookie, textField } from '../http';
import { pkceChallenge, randomToken, TOKEN_43 } from '../random';
import { DESKTOP_COOKIE, type Route, type ServiceContext } from '../context';

const DESKTOP_SIGN_IN_TTL_MS = 15 * 60 * 1000;
const DESKTOP_SCHEME = 'quorvanel-desktop';

export function desktopSignInRoutes(service: ServiceContext): Route[] {
  const { accounts, now, signIn, devChooserPage, userChoices, chosenUser, approveDesktopSignIn } = service;

  return [
    {
      method: 'POST',
      pattern: /^\/auth\/desktop\/start$/,
      xsrfExempt: true,
      handler: async (ctx) => {
        const body = await readJsonObject(ctx.request);
        const challenge = textField(body, 'challenge');
        if (body.callback !== true || !TOKEN_43.test(challenge)) {
          throw new Refusal(400, 'The sign-in request is not valid.', 'INVALID_REQUEST');
        }
        const signInId = randomToken();
        const binding = randomToken();
        const chooser = body.chooser === true;
        accounts.desktopSignIns.set(signInId, { id: signInId, challenge, binding, chooser, createdAt: now() });
        ctx.setCookies.push(
          setCookie(DESKTOP_COOKIE, binding, { path: '/auth/desktop', httpOnly: true, secure: ctx.secure }),
        );
        const loginURL = `${ctx.url.origin}/auth/desktop/login?id=${signInId}${chooser ? '&chooser=1' : ''}`;
        return json(200, { id: signInId, loginURL });
      },
    },
    {
      method: 'GET',
      pattern: /^\/auth\/desktop\/login$/,
      handler: (ctx) => {
        const id = ctx.url.searchParams.get('id') ?? '';
        if (!accounts.desktopSignIns.has(id)) throw new Refusal(400, 'This sign-in request has expired.');
        return devChooserPage(
          'Sign in to Quorvanel',
          userChoices(`/auth/desktop/approve?id=${encodeURIComponent(id)}`),
        );
      },
    },
    {
      method: 'GET',
      pattern: /^\/auth\/desktop\/approve$/,
      handler: (ctx) => {
        const id = ctx.url.searchParams.get('id') ?? '';
        if (!accounts.desktopSignIns.has(id)) throw new Refusal(400, 'This sign-in request has expired.');
        const code = approveDesktopSignIn(id, chosenUser(ctx.url, 'email').id);
        return redirect(`${DESKTOP_SCHEME}://auth?id=${encodeURIComponent(id)}&code=${encodeURIComponent(code)}`);
      },
    },
    {
      method: 'POST',
      pattern: /^\/auth\/desktop\/exchange$/,
      handler: async (ctx) => {
        const body = await readJsonObject(ctx.request);
        const pending = accounts.desktopSignIns.get(textField(body, 'id'));
        const expired = () => new Refusal(400, 'Sign-in expired. Please try again.', 'SIGNIN_EXPIRED');
        if (!pending || now() - pending.createdAt > DESKTOP_SIGN_IN_TTL_MS) throw expired();
        if (ctx.cookies.get(DESKTOP_COOKIE) !== pending.binding) throw expired();
        if (!pending.approved) {
          throw new Refusal(429, 'Sign-in is not finished yet.', 'SIGNIN_PENDING', { headers: { 'Retry-After': '2' } });
        }
        // One attempt only: a wrong code or verifier ends this sign-in.
        accounts.desktopSignIns.delete(pending.id);
        if (
          textField(body, 'code') !== pending.approved.code ||
          pkceChallenge(textField(body, 'verifier')) !== pending.challenge
        ) {
          throw expired();
        }
        ctx.setCookies.push(clearCookie(DESKTOP_COOKIE, { path: '/auth/desktop', httpOnly: true, secure: ctx.secure }));
        signIn(ctx, pending.approved.userId);
        return noContent();
      },
    },
  ];
}
