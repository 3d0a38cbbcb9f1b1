// Loaded on first use of its route. The screen itself is not built yet; the route shows its name.
export function ComingUpPage() {
  return (
    <section data-page="ComingUpPage" className="p-8">
      <h1 className="text-2xl font-semibold">Coming up</h1>
    </section>
  );
}
