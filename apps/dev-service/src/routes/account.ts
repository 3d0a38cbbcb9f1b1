// Account deletion and its receipts.
import { clearCookie, json, readJsonObject, Refusal, textField } from '../http';
import { TOKEN_43 } from '../random';
import { SESSION_COOKIE, type Route, type ServiceContext } from '../context';

export function accountRoutes(service: ServiceContext): Route[] {
  const { accounts, requireUser, currentSession, deleteAccount } = service;

  return [
    {
      method: 'POST',
      pattern: /^\/api\/account\/deletion-status$/,
      handler: async (ctx) => {
        const receipt = textField(await readJsonObject(ctx.request), 'receipt');
        return json(200, { status: accounts.receipts.get(receipt)?.status ?? 'not_found' });
      },
    },
    {
      method: 'POST',
      pattern: /^\/api\/account\/deletion$/,
      handler: async (ctx) => {
        const body = await readJsonObject(ctx.request);
        const receipt = textField(body, 'receipt');
        const known = accounts.receipts.get(receipt);
        if (known) return json(200, { status: known.status });
        const user = requireUser(ctx);
        if (body.accountId !== user.id) throw new Refusal(409, 'Account changed', 'ACCOUNT_MISMATCH');
        if (body.confirmation !== 'DELETE') throw new Refusal(400, 'Type DELETE to confirm.', 'CONFIRMATION_REQUIRED');
        if (!TOKEN_43.test(receipt)) throw new Refusal(400, 'The deletion receipt is not valid.', 'INVALID_REQUEST');
        if (accounts.holdDeletions) {
          // Accepted, not done yet: the account and its session stay until the hold is released.
          accounts.receipts.set(receipt, { accountId: user.id, status: 'pending' });
          return json(200, { status: 'pending' });
        }
        deleteAccount(user.id);
        accounts.receipts.set(receipt, { accountId: user.id, status: 'deleted' });
        const session = currentSession(ctx);
        if (session) accounts.sessions.delete(session.id);
        ctx.setCookies.push(clearCookie(SESSION_COOKIE, { httpOnly: true, secure: ctx.secure }));
        return json(200, { status: 'deleted' });
      },
    },
  ];
}
