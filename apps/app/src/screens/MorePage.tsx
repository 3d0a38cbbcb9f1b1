// Loaded on first use of its route. The screen itself is not built yet; the route shows its name.
export function MorePage() {
  return (
    <section data-page="MorePage" className="p-8">
      <h1 className="text-2xl font-semibold">More</h1>
    </section>
  );
}
