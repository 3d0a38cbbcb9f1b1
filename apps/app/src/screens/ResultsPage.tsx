// Loaded on first use of its route. The screen itself is not built yet; the route shows its name.
export function ResultsPage() {
  return (
    <section data-page="ResultsPage" className="p-8">
      <h1 className="text-2xl font-semibold">Results</h1>
    </section>
  );
}
