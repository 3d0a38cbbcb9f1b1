// Loaded on first use of its route. The screen itself is not built yet; the route shows its name.
export function SettingsPage() {
  return (
    <section data-page="SettingsPage" className="p-8">
      <h1 className="text-2xl font-semibold">Settings</h1>
    </section>
  );
}
