// The first-run flow is not built yet; the route shows its name.
export function Onboarding() {
  return (
    <section data-page="Onboarding" className="p-8">
      <h1 className="text-2xl font-semibold">Set up your week</h1>
    </section>
  );
}
