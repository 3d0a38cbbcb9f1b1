// Loaded on first use of its route. The screen itself is not built yet; the route shows its name.
export function FocusPage() {
  return (
    <section data-page="FocusPage" className="p-8">
      <h1 className="text-2xl font-semibold">Focus</h1>
    </section>
  );
}
