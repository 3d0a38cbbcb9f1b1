// The objects the desktop shell puts on `window` before the page runs, the records that cross the
// bridge and the events the shell sends. Every window has `quorvAppearance`; the main window has
// `quorvDesktop`, the quick-add panel `quorvQuickAdd`, the mini-focus panel `quorvMiniFocus`. In a
// browser none of them exists. The objects are frozen: replacing them or their members has no
// effect.
//
// Every invoking member returns a promise that rejects with an Error whose message is the shell's
// failure text. Members that only send resolve nothing and report nothing.

import type { FocusAction, RelayedFocusAction, ResultMessage } from '@/domain/panelActions';

/** The label of a window, which is also its role. */
export type WindowLabel = 'main' | 'quick-add' | 'mini-focus';

export type Appearance = 'light' | 'dark' | 'system';

/** Ends a subscription; calling it again does nothing. */
export type Unsubscribe = () => void;

export type Listener<T> = (payload: T) => void;

// ---- Records -------------------------------------------------------------------------------

export type UpdateChannel = 'stable' | 'beta';

export interface UpdatePreferences {
  /** The channel this run of the application checks. */
  active: UpdateChannel;
  /** True when the selected channel differs from the active one. */
  restartRequired: boolean;
  /** The channel chosen for the next start. */
  selected: UpdateChannel;
}

export type UpdateStatus = 'idle' | 'checking' | 'downloading' | 'ready' | 'error';

export interface UpdateState {
  status: UpdateStatus;
  message?: string;
  /** With "ready": the downloaded version. */
  version?: string;
  /** With "downloading": 0 to 100. */
  percent?: number;
}

export interface ShortcutState {
  /** The canonical accelerator (modifiers Control, Alt, Shift, Command, then the key), or null. */
  accelerator: string | null;
  /** Why the accelerator is not active; absent when it is. */
  error?: string;
}

export interface FocusVisibility {
  main: boolean;
  mini: boolean;
  suspended: boolean;
}

export interface LoginState {
  status: 'waiting' | 'idle';
}

export type DesktopMethod = 'GET' | 'POST' | 'PUT' | 'DELETE';

/** The argument of `request`: a call to the service, checked and sent by the shell. */
export interface DesktopRequest {
  /** 1 to 64 letters, digits, "_" or "-"; a random UUID in practice. */
  id: string;
  /** An API path, optionally with a query; never a full address. */
  path: string;
  method: DesktopMethod;
  /** JSON text; absent or null for none. */
  body?: string | null;
}

/** The answer of `request`: any HTTP status is an answer, not a failure. */
export interface DesktopReply {
  status: number;
  body: string;
  /** The Retry-After header's text, only when the reply had one. */
  retryAfter?: string;
}

// The focus action and the answer to a relayed request are the domain's records (it parses and
// applies them); the bridge carries them unchanged.
export type { FocusAction, FocusActionKind, ResultMessage } from '@/domain/panelActions';

/** A focus action as the main window receives it, with the shell's request identifier. */
export type FocusActionRequest = RelayedFocusAction;

/** Where quick add saves: published by the main window, passed on whole to the panel. */
export interface CaptureContext {
  workspaceId: string;
  name: string;
  configured: boolean;
  /** IANA time zone in which the panel reads date phrases. */
  timezone: string;
}

export type RepeatFrequency = 'once' | 'day' | 'week' | 'month' | 'quarter' | 'year';

export interface CaptureRepeatRule {
  frequency: RepeatFrequency;
  interval: number;
  /** YYYY-MM-DD. */
  firstDate: string;
}

export interface CaptureEntry {
  title: string;
  rule?: CaptureRepeatRule | null;
}

/** What the quick-add panel submits: one task with a note, or one or more tasks. */
export type QuickAddSubmission =
  { workspaceId: string; title: string; note: string } | { workspaceId: string; entries: CaptureEntry[] };

/** A cleaned submission as the main window receives it, with the shell's request identifier. */
export type CaptureRequest =
  | { id: string; workspaceId: string; title: string; note?: string }
  | { id: string; workspaceId: string; entries: { title: string; rule?: CaptureRepeatRule }[] };

export type FocusPhase = 'choosing' | 'focus' | 'crossed' | 'done';

export interface FocusStackItem {
  id: string;
  title: string;
  completed: boolean;
  /** 1-based place of the task in the list. */
  listNumber: number;
  /** Number of attempts of the task. */
  marks: number;
}

export interface FocusTotals {
  title: string;
  days: number;
  times: number;
  minutes: number;
}

export interface FocusSessionStats {
  crossedOff: number;
  done: number;
}

/** The main window's view of the current pass for the mini-focus panel. */
export interface FocusSnapshot {
  workspaceId: string;
  passId: string | null;
  phase: FocusPhase | null;
  taskId: string | null;
  title: string;
  elapsedSeconds: number;
  /** ISO time the running timer started; null while paused. */
  focusStartedAt: string | null;
  remaining: number;
  queue: boolean;
  nextTitle: string | null;
  stack: FocusStackItem[];
  totals: FocusTotals | null;
  session: FocusSessionStats | null;
  busy: boolean;
  hasDraft: boolean;
}

// ---- Events --------------------------------------------------------------------------------

/** Every event the shell sends, with its payload. Pages send no events of their own. */
export interface DesktopEvents {
  'quorv:appearance-changed': Appearance;
  'quorv:settings': null;
  'quorv:login-state': LoginState;
  'quorv:update-state': UpdateState;
  'quorv:prepare-update': null;
  'quorv:focus-visibility': FocusVisibility;
  'quorv:focus-action': FocusActionRequest;
  'quorv:open-focus': null;
  'quorv:capture': CaptureRequest;
  'quorv:quick-context': CaptureContext | null;
  'quorv:quick-show': null;
  'quorv:mini-snapshot': FocusSnapshot | null;
}

export type DesktopEventName = keyof DesktopEvents;

// ---- Bridge objects ------------------------------------------------------------------------

export interface QuorvAppearance {
  /** The stored appearance when the window was created; later changes arrive through onChange. */
  readonly initial: Appearance;
  /** Main window only: stores the choice and tells every window. */
  set(value: Appearance): Promise<null>;
  onChange(listener: Listener<Appearance>): Unsubscribe;
}

export interface QuorvDesktop {
  getUpdatePreferences(): Promise<UpdatePreferences>;
  setUpdateChannel(value: UpdateChannel): Promise<UpdatePreferences>;
  openMiniFocus(): Promise<null>;
  publishFocus(value: FocusSnapshot | null): void;
  getFocusVisibility(): Promise<FocusVisibility>;
  onFocusVisibility(listener: Listener<FocusVisibility>): Unsubscribe;
  onFocusAction(listener: Listener<FocusActionRequest>): Unsubscribe;
  focusResult(value: ResultMessage): void;
  onOpenFocus(listener: Listener<null>): Unsubscribe;
  publishCaptureContext(value: CaptureContext | null): void;
  onCapture(listener: Listener<CaptureRequest>): Unsubscribe;
  captureResult(value: ResultMessage): void;
  onSettings(listener: Listener<null>): Unsubscribe;
  getShortcut(): Promise<ShortcutState>;
  setShortcut(value: string | null): Promise<ShortcutState>;
  recordShortcut(value: boolean): Promise<null>;
  request(value: DesktopRequest): Promise<DesktopReply>;
  cancelRequest(value: string): void;
  openAuth(value: string): Promise<null>;
  openAccountLink(value: string): Promise<null>;
  /** Resolves once the browser sign-in has ended with a session. */
  login(): Promise<null>;
  cancelLogin(): void;
  onLogin(listener: Listener<LoginState>): Unsubscribe;
  getUpdateState(): Promise<UpdateState>;
  onUpdate(listener: Listener<UpdateState>): Unsubscribe;
  /** Resolves after the check (and any download) has ended. */
  checkForUpdates(): Promise<null>;
  installUpdate(): Promise<null>;
  onPrepareUpdate(listener: Listener<null>): Unsubscribe;
  readyForUpdate(): void;
}

export interface QuorvQuickAdd {
  getContext(): Promise<CaptureContext | null>;
  onContext(listener: Listener<CaptureContext | null>): Unsubscribe;
  onShow(listener: Listener<null>): Unsubscribe;
  /** Resolves once the main window saved the tasks. */
  submit(value: QuickAddSubmission): Promise<null>;
  hide(): void;
  openMain(): void;
  /** Content height in logical pixels. */
  fitHeight(value: number): void;
}

export interface QuorvMiniFocus {
  fitHeight(value: number): void;
  getSnapshot(): Promise<FocusSnapshot | null>;
  onSnapshot(listener: Listener<FocusSnapshot | null>): Unsubscribe;
  /** Resolves once the main window applied the action. */
  submit(value: FocusAction): Promise<null>;
  hide(): void;
  openMain(): void;
}

declare global {
  interface Window {
    readonly quorvAppearance?: QuorvAppearance;
    readonly quorvDesktop?: QuorvDesktop;
    readonly quorvQuickAdd?: QuorvQuickAdd;
    readonly quorvMiniFocus?: QuorvMiniFocus;
  }
}
