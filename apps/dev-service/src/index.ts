export { createDevService, DroppedConnection, SESSION_COOKIE, XSRF_COOKIE } from './service';
export type { DevService, DevServiceControl, DevServiceOptions, Providers, RequestRecord } from './service';
export type { FaultHandle, FaultRule } from './faults';
export { AccountWorkspace } from './workspaces';
export type { ChangesResponse, SyncProtocol } from './workspaces';
export type { ChangeBatch, WorkspaceChange } from './changes';
export { CookieJar } from './cookieJar';
export { createBrowserClient } from './browserClient';
export type { BrowserClient, FetchLike } from './browserClient';
export {
  createDesktopShell,
  DesktopShell,
  API_ROUTE_RULES,
  MAX_IN_FLIGHT_REQUESTS,
  MAX_REQUEST_BODY,
} from './desktopShell';
export type { DesktopReply, DesktopRequest, DesktopShellOptions, LoginState } from './desktopShell';
export { listen } from './server';
export type { ListenOptions, RunningServer } from './server';
export { createTestCertificates } from './tls';
export type { TestCertificates } from './tls';
export { accountDigest, pkceChallenge } from './random';
export { callerSignal } from './http';
