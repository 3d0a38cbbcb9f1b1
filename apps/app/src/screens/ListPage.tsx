// Loaded on first use of its route. The screen itself is not built yet; the route shows its name.
export function ListPage() {
  return (
    <section data-page="ListPage" className="p-8">
      <h1 className="text-2xl font-semibold">List</h1>
    </section>
  );
}
