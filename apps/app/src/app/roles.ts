// Which window this page runs in, told by the bridge object the shell put into it.
export type WindowRole = 'sign-in' | 'connect' | 'mini-focus' | 'quick-add' | 'main';

export interface RoleGlobals {
  quorvDesktop?: unknown;
  quorvQuickAdd?: unknown;
  quorvMiniFocus?: unknown;
}

export function decideRole(pathname: string, globals: RoleGlobals): WindowRole {
  if (pathname === '/app/sign-in') return 'sign-in';
  if (pathname === '/app/connect') return 'connect';
  if (globals.quorvMiniFocus !== undefined) return 'mini-focus';
  if (globals.quorvQuickAdd !== undefined) return 'quick-add';
  return 'main';
}

/** The router needs an origin it can build addresses with; the app scheme is not one it knows. */
export function routerOrigin(location: Pick<Location, 'protocol' | 'origin'>): string {
  return location.protocol === 'http:' || location.protocol === 'https:'
    ? location.origin
    : 'https://app.quorvanel.invalid';
}
