// Loaded on first use of its route. The screen itself is not built yet; the route shows its name.
export function DeleteAccountPage() {
  return (
    <section data-page="DeleteAccountPage" className="p-8">
      <h1 className="text-2xl font-semibold">Delete account</h1>
    </section>
  );
}
