import { checkSession, offlineDb, prepareSignIn, SESSION_ID, whileDesktopSignIn } from '@/store';

interface SignInHost {
  desktop: Pick<NonNullable<Window['quorvDesktop']>, 'login'> | undefined;
  pathname: string;
  assign: (address: string) => void;
}

const pageHost = (): SignInHost => ({
  desktop: window.quorvDesktop,
  pathname: window.location.pathname,
  assign: (address) => window.location.assign(address),
});

/**
 * The action behind every "Sign in" button: the sign-in page in a browser, the shell's browser
 * sign-in followed by a session check on the desktop.
 */
export async function signIn(host: SignInHost = pageHost()): Promise<void> {
  await prepareSignIn();
  if (!host.desktop) {
    host.assign(
      host.pathname === '/app/delete-account' ? '/app/sign-in?destination=/app/delete-account' : '/app/sign-in',
    );
    return;
  }
  try {
    const desktop = host.desktop;
    await whileDesktopSignIn(() => desktop.login());
    await checkSession();
  } catch (failure) {
    // A sign-in that did not finish must not leave the next session check waiting for one.
    await offlineDb.settings.update(SESSION_ID, { loginRequested: false });
    throw failure;
  }
}
