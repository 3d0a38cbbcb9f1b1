// This window's view is not built yet; it shows its name so the window's role can be seen.
export function SignInPage() {
  return (
    <main data-view="SignInPage" className="p-6">
      <h1 className="text-xl font-semibold">Sign in</h1>
    </main>
  );
}
