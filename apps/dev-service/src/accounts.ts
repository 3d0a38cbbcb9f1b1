// Users, sessions and the short-lived records of the sign-in flows.
import { accountDigest, randomToken, uuid } from './random';

export type SignInMethod = 'google' | 'apple' | 'email';

export interface User {
  id: string;
  name: string;
  email: string;
  methods: SignInMethod[];
  marketingOptIn: boolean;
  deleted: boolean;
}

export interface Session {
  id: string;
  userId: string;
}

export interface DesktopSignIn {
  id: string;
  challenge: string;
  /** Secret of the cookie that binds the exchange to the client that started it. */
  binding: string;
  chooser: boolean;
  createdAt: number;
  /** Set once the browser side has finished. */
  approved?: { userId: string; code: string };
}

export interface EmailTicket {
  id: string;
  email: string;
  challenge: string;
  code: string;
  expiresAt: number;
  destination: string;
  marketingOptIn: boolean;
  /** Set when the ticket links a method to this signed-in user. */
  linkUserId?: string;
  failures: number;
}

export interface MailedCode {
  to: string;
  code: string;
  ticketId: string;
}

export interface ConsentTransaction {
  id: string;
  clientName: string;
  clientId: string;
  scopes: string[];
  redirectUri: string;
  /** Tokens issued per session that loaded the request. */
  csrf: Map<string, string>;
}

export interface ConnectedApp {
  id: string;
  clientName: string;
  scopes: string[];
  createdAt: string;
}

export interface DeletionReceipt {
  accountId: string;
  status: string;
}

export class Accounts {
  readonly users = new Map<string, User>();
  readonly sessions = new Map<string, Session>();
  readonly desktopSignIns = new Map<string, DesktopSignIn>();
  readonly emailTickets = new Map<string, EmailTicket>();
  readonly lastCodeRequest = new Map<string, number>();
  readonly mailbox: MailedCode[] = [];
  readonly consent = new Map<string, ConsentTransaction>();
  readonly connections = new Map<string, ConnectedApp[]>();
  readonly receipts = new Map<string, DeletionReceipt>();
  /** While set, deletions are accepted but stay "pending" until the hold is released. */
  holdDeletions = false;
  /** Ids of the links made by the method-linking flow, consumed by /auth/continue. */
  readonly linkTickets = new Map<string, { ticket: string; userId: string; method: SignInMethod }>();

  createUser(init: Partial<Omit<User, 'id' | 'deleted'>> & { id?: string } = {}): User {
    const id = init.id ?? uuid();
    const user: User = {
      id,
      name: init.name ?? 'Dev User',
      email: init.email ?? `${id.slice(0, 8)}@example.test`,
      methods: init.methods ?? ['email'],
      marketingOptIn: init.marketingOptIn ?? false,
      deleted: false,
    };
    this.users.set(id, user);
    return user;
  }

  userByEmail(email: string): User | undefined {
    const wanted = email.trim().toLowerCase();
    for (const user of this.users.values()) if (!user.deleted && user.email.toLowerCase() === wanted) return user;
    return undefined;
  }

  openSession(userId: string): Session {
    const session: Session = { id: randomToken(), userId };
    this.sessions.set(session.id, session);
    return session;
  }

  endSessionsOf(userId: string): void {
    for (const [id, session] of this.sessions) if (session.userId === userId) this.sessions.delete(id);
  }

  deletedDigests(): string[] {
    return [...this.users.values()].filter((u) => u.deleted).map((u) => accountDigest(u.id));
  }
}
