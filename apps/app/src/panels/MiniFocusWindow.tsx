// This window's view is not built yet; it shows its name so the window's role can be seen.
export function MiniFocusWindow() {
  return (
    <main data-view="MiniFocusWindow" className="p-6">
      <h1 className="text-xl font-semibold">Mini focus</h1>
    </main>
  );
}
