// This window's view is not built yet; it shows its name so the window's role can be seen.
export function QuickAddWindow() {
  return (
    <main data-view="QuickAddWindow" className="p-6">
      <h1 className="text-xl font-semibold">Quick add</h1>
    </main>
  );
}
