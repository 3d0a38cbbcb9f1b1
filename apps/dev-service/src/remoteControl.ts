// The control calls over HTTP, for tests that run the service in another
// process (the desktop end-to-end tests). Off unless a control token is set;
// every call must carry it in X-Control-Token.
import { timingSafeEqual } from 'node:crypto';
import { Refusal, json, readJsonObject } from './http';
import type { FaultRule } from './faults';
import type { WorkspaceAction } from './domain';
import type { DevServiceControl } from './control';

export const CONTROL_PREFIX = '/__control/';

function sameToken(given: string | null, expected: string): boolean {
  if (given === null) return false;
  const a = Buffer.from(given, 'utf8');
  const b = Buffer.from(expected, 'utf8');
  return a.length === b.length && timingSafeEqual(a, b);
}

function text(body: Record<string, unknown>, name: string): string {
  const value = body[name];
  if (typeof value !== 'string') throw new Refusal(400, `${name} is required`);
  return value;
}

/** A fault rule from JSON: a path starting with "^" is read as a pattern. */
function faultFromJson(body: Record<string, unknown>): FaultRule {
  const path = text(body, 'path');
  const rule = { ...body, path: path.startsWith('^') ? new RegExp(path) : path } as FaultRule;
  if (body.times === null) rule.times = Number.POSITIVE_INFINITY;
  return rule;
}

export async function handleControl(
  request: Request,
  path: string,
  token: string,
  control: DevServiceControl,
): Promise<Response> {
  if (!sameToken(request.headers.get('X-Control-Token'), token)) throw new Refusal(403, 'Control token required');
  if (request.method !== 'POST') throw new Refusal(405, 'Method not allowed');
  const body = await readJsonObject(request);
  switch (path.slice(CONTROL_PREFIX.length)) {
    case 'create-user':
      return json(200, control.createUser(body as Parameters<DevServiceControl['createUser']>[0]));
    case 'approve-desktop-sign-in':
      return json(200, { code: control.approveDesktopSignIn(text(body, 'id'), text(body, 'userId')) });
    case 'fail': {
      const handle = control.fail(faultFromJson(body));
      return json(200, { remaining: handle.remaining === Number.POSITIVE_INFINITY ? null : handle.remaining });
    }
    case 'clear-faults':
      control.clearFaults();
      return json(200, {});
    case 'expire-sessions':
      control.expireSessions(text(body, 'userId'));
      return json(200, {});
    case 'switch-sessions':
      control.switchSessions(text(body, 'fromUserId'), text(body, 'toUserId'));
      return json(200, {});
    case 'delete-account':
      control.deleteAccountElsewhere(text(body, 'userId'));
      return json(200, {});
    case 'hold-deletions':
      control.holdDeletions(body.on === true);
      return json(200, {});
    case 'create-consent-transaction':
      return json(200, {
        transaction: control.createConsentTransaction(
          body as Parameters<DevServiceControl['createConsentTransaction']>[0],
        ),
      });
    case 'connections':
      return json(200, control.connections(text(body, 'userId')));
    case 'reset-cursors':
      control.resetCursors(text(body, 'accountId'));
      return json(200, {});
    case 'apply-action':
      return json(200, control.applyAsOtherDevice(text(body, 'accountId'), body.action as WorkspaceAction));
    case 'workspace':
      return json(200, control.workspace(text(body, 'accountId')).current());
    case 'mailbox':
      return json(200, control.mailbox());
    case 'requests':
      return json(200, control.requests());
    default:
      throw new Refusal(404, 'Unknown control call');
  }
}
