// What a test may do to the running service besides calling its API, in process or through the
// remote-control routes, and the log of the requests it answered.
import type { ConnectedApp, User } from './accounts';
import type { Mutation, WorkspaceAction } from './domain';
import type { FaultHandle, FaultRule } from './faults';
import type { AccountWorkspace } from './workspaces';

export interface RequestRecord {
  method: string;
  path: string;
  search: string;
  status: number | 'dropped' | 'aborted';
}

export interface DevServiceControl {
  createUser(init?: Partial<Omit<User, 'id' | 'deleted'>> & { id?: string }): User;
  /** A signed-in session for the user: the Set-Cookie lines a client stores. */
  openSession(userId: string): { sessionId: string; setCookies: string[] };
  workspace(accountId: string): AccountWorkspace;
  /** Another device's edit of the account's workspace. */
  applyAsOtherDevice(accountId: string, action: WorkspaceAction): Mutation;
  /** Ends every session of the user: their requests are answered 401. */
  expireSessions(userId: string): void;
  /** Every session of one user now belongs to another (a sign-in elsewhere in the same browser). */
  switchSessions(fromUserId: string, toUserId: string): void;
  /** The account is deleted from another device: its sessions are answered ACCOUNT_DELETED. */
  deleteAccountElsewhere(userId: string): void;
  /** While on, deletions answer "pending"; turning it off carries out every pending one. */
  holdDeletions(on: boolean): void;
  /** Forgets the change log of the account: older cursors get CURSOR_RESET. */
  resetCursors(accountId: string): void;
  fail(rule: FaultRule): FaultHandle;
  clearFaults(): void;
  /** The codes the service "mailed", oldest first. */
  mailbox(): readonly { to: string; code: string; ticketId: string }[];
  /** The browser side of a desktop sign-in: the user finished; answers the code of the return link. */
  approveDesktopSignIn(id: string, userId: string): string;
  createConsentTransaction(init: {
    clientName: string;
    clientId: string;
    scopes: string[];
    redirectUri?: string;
  }): string;
  connections(userId: string): ConnectedApp[];
  requests(): readonly RequestRecord[];
  user(userId: string): User | undefined;
}
