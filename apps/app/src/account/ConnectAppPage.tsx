// This window's view is not built yet; it shows its name so the window's role can be seen.
export function ConnectAppPage() {
  return (
    <main data-view="ConnectAppPage" className="p-6">
      <h1 className="text-xl font-semibold">Connect an app</h1>
    </main>
  );
}
